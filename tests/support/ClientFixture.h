#pragma once
// A running stand-in backend and an API client wired to it, with an in-memory keychain and a
// private defaults file, for tests of everything that talks to the backend.
#include <memory>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "API/APIClient.h"
#include "FakeSecretStore.h"
#include "StandinServer.h"

namespace welm::test {

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QUrl standinUrl(const QString& path = {}) const;
  // A fresh client over the fixture's keychain and defaults (what a restart would see).
  std::unique_ptr<APIClient> makeClient(const QUrl& base);
  UserDefaults defaults() const;

  standin::StandinServer server;
  std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>("fake keychain");
  std::shared_ptr<KeychainTokenStore> keychain;
  QTemporaryDir configDir;
  std::shared_ptr<APIClient> client;  // shared with a hub built over it (HubFixture)
};

}  // namespace welm::test
