#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "API/APIClient.h"
#include "AwaitTask.h"
#include "FakeSecretStore.h"

namespace {

using namespace std::chrono_literals;

TEST(StandinProgram, PrintsItsAddressPairsAnyWellFormedCodeAndStopsWhenIdle) {
  QProcess standin;
  standin.start(WELM_BINARY_DIR "/tests/welm-standin", {"--idle-exit", "1"});
  ASSERT_TRUE(standin.waitForStarted(5000));
  ASSERT_TRUE(standin.waitForReadyRead(5000));
  const QString address = QString::fromUtf8(standin.readLine()).trimmed();
  ASSERT_TRUE(address.startsWith("http://127.0.0.1:")) << address.toStdString();

  QTemporaryDir config;
  auto secrets = std::make_shared<welm::test::FakeSecretStore>();
  welm::APIClient client(QUrl(address),
                         welm::APIClient::Storage{std::make_shared<welm::KeychainTokenStore>(
                                                      std::vector<std::shared_ptr<welm::SecretStore>>{secrets}),
                                                  welm::UserDefaults(config.filePath("Welm.conf"))});
  const auto pair = welm::test::await(client.pairDevice("ABCD2345"));
  EXPECT_FALSE(pair.token.empty());
  EXPECT_EQ(welm::test::await(client.get<kvz::MeView>("/v1/me", true)).userId, pair.userId);
  const auto refused = welm::test::awaitError<kvz::ApiError>(client.pairDevice("ABC-1"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error, "pairing_code_invalid");

  ASSERT_TRUE(standin.waitForFinished(10000));
  EXPECT_EQ(standin.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(standin.exitCode(), 0);
}

TEST(StandinProgram, RefusesBadArguments) {
  for (const QStringList& arguments : {QStringList{"--port", "70000"}, QStringList{"--port"}, QStringList{"--what"},
                                         QStringList{"--storage-base", "storage.welm.invalid"}}) {
    QProcess standin;
    standin.start(WELM_BINARY_DIR "/tests/welm-standin", arguments);
    ASSERT_TRUE(standin.waitForFinished(5000));
    EXPECT_EQ(standin.exitCode(), 2) << arguments.join(' ').toStdString();
  }
}

}  // namespace
