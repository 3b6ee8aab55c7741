#pragma once
// The bearer token of the signed-in account, kept in one secret item (service "co.quorvane.kvz",
// account "auth_token") holding the token's UTF-8 bytes. The stores are tried in a fixed order;
// on Linux the list holds the Secret Service only. There is no plain-text fallback.
//
// Thread contract: every operation may block (D-Bus, an unlock prompt); call them on a worker
// thread, one at a time (the API client runs them on its own serial keychain thread).
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "Platform/SecretStore.h"

namespace welm {

class KeychainTokenStore {
 public:
  static constexpr const char* kService = "co.quorvane.kvz";
  static constexpr const char* kAccount = "auth_token";

  // The store over the user's Secret Service.
  static std::shared_ptr<KeychainTokenStore> standard();

  explicit KeychainTokenStore(std::vector<std::shared_ptr<SecretStore>> variants);

  // The item every operation works on.
  static SecretStore::Item item();

  // The token of the first store that holds valid UTF-8 for the item; none otherwise. Logs nothing.
  std::optional<QString> load() const;
  // Stops at the first store that accepts the token; logs each store that refuses it, with its
  // reason (never the token). True when one accepted it.
  bool save(const QString& token) const;
  // Deletes the item from every store; failures are ignored, so a missing item is no failure.
  void remove() const;
  // Ends waiting calls at shutdown (see SecretStore::interrupt).
  void interrupt() const;

 private:
  std::vector<std::shared_ptr<SecretStore>> variants_;
};

}  // namespace welm
