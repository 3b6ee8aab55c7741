/*
 * Holds at most one secret and ignores the item, so what is stored for one item is found for any
 * other. Each method here takes the same mutex, which guards the secret, the scripted failures and
 * the counters.
 */
#include "FakeSecretStore.h"

namespace welm::test {

SecretStore::Lookup FakeSecretStore::lookup(const Item&) {
  const std::lock_guard lock(mutex_);
  // Checked first, so a scripted failure hides a secret that is held.
  if (failLookups_) return {Outcome::failed, {}, QStringLiteral("scripted failure")};
  if (!secret_) return {Outcome::notFound, {}, {}};
  return {Outcome::ok, *secret_, {}};
}

SecretStore::Result FakeSecretStore::store(const Item&, const QByteArray& secret) {
  const std::lock_guard lock(mutex_);
  // Counted before the scripted failure, so failed attempts show too; they leave the earlier
  // secret in place.
  ++storeCalls_;
  if (!storeFailure_.isEmpty()) return {false, storeFailure_};
  secret_ = secret;
  return {true, {}};
}

SecretStore::Result FakeSecretStore::remove(const Item&) {
  const std::lock_guard lock(mutex_);
  ++removeCalls_;
  secret_.reset();
  // Removing when nothing is held also succeeds.
  return {true, {}};
}

void FakeSecretStore::put(const QByteArray& secret) {
  const std::lock_guard lock(mutex_);
  secret_ = secret;
}

std::optional<QByteArray> FakeSecretStore::held() const {
  const std::lock_guard lock(mutex_);
  return secret_;
}

void FakeSecretStore::failLookups(bool fail) {
  const std::lock_guard lock(mutex_);
  failLookups_ = fail;
}

void FakeSecretStore::failStores(const QString& reason) {
  const std::lock_guard lock(mutex_);
  storeFailure_ = reason;
}

int FakeSecretStore::storeCalls() const {
  const std::lock_guard lock(mutex_);
  return storeCalls_;
}

int FakeSecretStore::removeCalls() const {
  const std::lock_guard lock(mutex_);
  return removeCalls_;
}

}  // namespace welm::test
