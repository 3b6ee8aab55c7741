#pragma once
// A persistent key-value store of user defaults, as the core sees it: byte strings under text
// keys. The application supplies the implementation (a settings file per suite).
#include <optional>
#include <string>
#include <string_view>

namespace kvz {

class DefaultsStore {
 public:
  virtual ~DefaultsStore() = default;

  // The byte string under `key`; nothing when the key is unset or holds a value of another type.
  virtual std::optional<std::string> data(std::string_view key) const = 0;

  // Stores `bytes` as a byte string under `key`, replacing any earlier value.
  virtual void setData(std::string_view key, std::string_view bytes) = 0;
};

}  // namespace kvz
