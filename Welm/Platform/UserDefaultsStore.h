#pragma once
// The core's defaults store over one UserDefaults suite: its byte strings are QByteArray values,
// which the settings file keeps apart from texts, numbers and lists.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Storage/DefaultsStore.h"
#include "Platform/UserDefaults.h"

namespace welm {

class UserDefaultsStore final : public kvz::DefaultsStore {
 public:
  explicit UserDefaultsStore(UserDefaults suite);

  // The application-group suite, where the widget cache lives; a new store at every call.
  static std::unique_ptr<UserDefaultsStore> sharedDefaults();

  const UserDefaults& suite() const { return suite_; }

  std::optional<std::string> data(std::string_view key) const override;
  void setData(std::string_view key, std::string_view bytes) override;

 private:
  UserDefaults suite_;
};

}  // namespace welm
