#include "ClientFixture.h"

#include "Platform/DetachedTask.h"

namespace welm::test {

void ClientFixture::SetUp() {
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(configDir.isValid());
  keychain = std::make_shared<KeychainTokenStore>(std::vector<std::shared_ptr<SecretStore>>{secrets});
  client = makeClient(standinUrl());
}

void ClientFixture::TearDown() {
  // The test's owners are gone: their cancelled flows end against the client before it goes.
  drainDetachedTasks();
  client.reset();
  server.stop();
}

QUrl ClientFixture::standinUrl(const QString& path) const {
  return QUrl(QString::fromStdString(server.baseUrl()) + path);
}

std::unique_ptr<APIClient> ClientFixture::makeClient(const QUrl& base) {
  return std::make_unique<APIClient>(base, APIClient::Storage{keychain, defaults()});
}

UserDefaults ClientFixture::defaults() const { return UserDefaults(configDir.filePath("Welm.conf")); }

}  // namespace welm::test
