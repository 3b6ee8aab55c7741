#pragma once
// An in-memory secret store with scripted failures, to test the order in which the token store
// tries its stores. Thread-safe, so it can sit behind the client's keychain thread.
#include <map>
#include <mutex>
#include <optional>

#include "Platform/SecretStore.h"

namespace welm::test {

class FakeSecretStore final : public SecretStore {
 public:
  explicit FakeSecretStore(QString name = QStringLiteral("fake")) : name_(std::move(name)) {}

  QString name() const override { return name_; }
  Lookup lookup(const Item& item) override;
  Result store(const Item& item, const QByteArray& secret) override;
  Result remove(const Item& item) override;

  // Raw access for tests.
  void put(const QByteArray& secret);
  std::optional<QByteArray> held() const;
  void failLookups(bool fail);
  void failStores(const QString& reason);  // empty: stores succeed
  int storeCalls() const;
  int removeCalls() const;

 private:
  QString name_;
  mutable std::mutex mutex_;
  std::optional<QByteArray> secret_;
  bool failLookups_ = false;
  QString storeFailure_;
  int storeCalls_ = 0;
  int removeCalls_ = 0;
};

}  // namespace welm::test
