#pragma once
// The Secret Service (gnome-keyring, KWallet's bridge, KeePassXC) through libsecret. Items carry
// the attributes "service" and "account", so `secret-tool lookup service S account A` finds them,
// and items made by secret-tool with the same attributes are found in turn.
// Blocking calls: see SecretStore for the thread contract.
#include <memory>

#include "Platform/SecretStore.h"

namespace welm {

class LibsecretStore final : public SecretStore {
 public:
  // `label` is the item's label that keyring managers show.
  explicit LibsecretStore(QString label);
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  QString name() const override;
  Lookup lookup(const Item& item) override;
  Result store(const Item& item, const QByteArray& secret) override;
  Result remove(const Item& item) override;
  void interrupt() override;

 private:
  struct Handles;
  QString label_;
  std::unique_ptr<Handles> handles_;
};

}  // namespace welm
