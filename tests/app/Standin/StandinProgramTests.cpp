#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "API/APIClient.h"
#include "AwaitTask.h"
#include "FakeSecretStore.h"

namespace {

using namespace std::chrono_literals;

// Returns an empty string when the file cannot be opened or fully written. The file is closed on
// return, so the child process finds all the bytes on disk.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile file(dir.filePath(name));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return file.fileName();
}

// The address the program prints first; empty when it printed none.
QString startStandin(QProcess& standin, const QStringList& arguments) {
  standin.start(WELM_BINARY_DIR "/tests/welm-standin", arguments);
  // Blocks until the first output arrives, so a returned address also means the program got as far
  // as announcing it. The trim takes off the line end.
  if (!standin.waitForStarted(30000) || !standin.waitForReadyRead(30000)) return {};
  return QString::fromUtf8(standin.readLine()).trimmed();
}

// Ends the program as Ctrl-C or a service manager would; it must end cleanly (under the
// sanitizers its status carries their findings).
void expectStopsOnTerm(QProcess& standin) {
  standin.terminate();
  ASSERT_TRUE(standin.waitForFinished(30000));
  // A process killed by the signal would report a crash exit, so a normal exit with code 0 shows
  // the program handled the request to end.
  EXPECT_EQ(standin.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(standin.exitCode(), 0);
}

TEST(StandinProgram, PrintsItsAddressPairsAnyWellFormedCodeAndStopsOnTerm) {
  // No idle limit to race with a slow test machine.
  QProcess standin;
  const QString address = startStandin(standin, {});
  ASSERT_TRUE(address.startsWith("http://127.0.0.1:")) << address.toStdString();

  QTemporaryDir config;
  // The token goes to a fake store and the settings to a temporary directory, so pairing leaves
  // the user's own untouched.
  auto secrets = std::make_shared<welm::test::FakeSecretStore>();
  welm::APIClient client(QUrl(address),
                         welm::APIClient::Storage{std::make_shared<welm::KeychainTokenStore>(
                                                      std::vector<std::shared_ptr<welm::SecretStore>>{secrets}),
                                                  welm::UserDefaults(config.filePath("Welm.conf"))});
  const auto pair = welm::test::await(client.pairDevice("ABCD2345"));
  EXPECT_FALSE(pair.token.empty());
  // The token from the pairing has to lead back to the same user.
  EXPECT_EQ(welm::test::await(client.get<kvz::MeView>("/v1/me", true)).userId, pair.userId);
  const auto refused = welm::test::awaitError<kvz::ApiError>(client.pairDevice("ABC-1"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error, "pairing_code_invalid");

  expectStopsOnTerm(standin);
  EXPECT_TRUE(standin.readAllStandardError().contains("welm-standin: stopping"));
}

TEST(StandinProgram, StopsByItselfWhenIdle) {
  QProcess standin;
  ASSERT_TRUE(startStandin(standin, {"--idle-exit", "1"}).startsWith("http://127.0.0.1:"));
  // Nobody terminates it here: the one-second idle limit must end it, and the 30 seconds only
  // bound a hang.
  ASSERT_TRUE(standin.waitForFinished(30000));
  EXPECT_EQ(standin.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(standin.exitCode(), 0);
  EXPECT_TRUE(standin.readAllStandardError().contains("welm-standin: idle, stopping"));
}

TEST(StandinProgram, KnowsTheTokenOfATokenFile) {
  QTemporaryDir dir;
  // The line end is not part of the token: the client below sends it without one and is accepted.
  const QString tokenFile = writeFile(dir, "token", "run-token-0123456789abcdef\n");
  ASSERT_FALSE(tokenFile.isEmpty());
  QProcess standin;
  const QString address = startStandin(standin, {"--token-file", tokenFile});
  ASSERT_TRUE(address.startsWith("http://127.0.0.1:")) << address.toStdString();

  welm::APIClient known(QUrl(address), QStringLiteral("run-token-0123456789abcdef"));
  EXPECT_EQ(welm::test::await(known.get<kvz::MeView>("/v1/me", true)).userId, "standin-user-0001");
  // Differs from the known token in its last character alone, so a match on a mere prefix would
  // show up here.
  welm::APIClient unknown(QUrl(address), QStringLiteral("run-token-0123456789abcdeX"));
  const auto refused = welm::test::awaitError<kvz::ApiError>(unknown.get<kvz::MeView>("/v1/me", true));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->httpStatus, 401);
  expectStopsOnTerm(standin);
}

TEST(StandinProgram, RefusesBadArguments) {
  QTemporaryDir dir;
  const QString empty = writeFile(dir, "empty", "");
  const QString spaced = writeFile(dir, "spaced", "two words\n");
  const QString control = writeFile(dir, "control", "tok\x01en\n");
  // Covers a port out of range, options without their value, an unknown option, a storage base
  // without a scheme, and token files that are absent, empty or hold a space or a control
  // character.
  for (const QStringList& arguments : {QStringList{"--port", "70000"}, QStringList{"--port"}, QStringList{"--what"},
                                         QStringList{"--storage-base", "storage.welm.invalid"},
                                         QStringList{"--token-file"}, QStringList{"--token-file", dir.filePath("none")},
                                         QStringList{"--token-file", empty}, QStringList{"--token-file", spaced},
                                         QStringList{"--token-file", control}}) {
    QProcess standin;
    standin.start(WELM_BINARY_DIR "/tests/welm-standin", arguments);
    // Bad arguments must end the program by themselves; one that began to serve instead would fail
    // here after 30 seconds.
    ASSERT_TRUE(standin.waitForFinished(30000));
    EXPECT_EQ(standin.exitCode(), 2) << arguments.join(' ').toStdString();
  }
}

}  // namespace
