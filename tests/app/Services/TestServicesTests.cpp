// Proves the test-services harness: the private sound server and the Secret Service answer.
#include <QProcess>
#include <gtest/gtest.h>

#include "ServiceGuard.h"

namespace {

// Returns the standard output, or an empty string when the program does not start within five
// seconds or exits with an error; callers cannot tell these from a program that printed nothing.
QString run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(5000)) return {};
  if (!input.isEmpty()) p.write(input);
  // Signals the end of input: secret-tool reads the secret from standard input and would otherwise
  // go on waiting.
  p.closeWriteChannel();
  p.waitForFinished(10000);
  return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

TEST(TestServices, SoundServerHasTheNullSinkAsDefault) {
  const QString info = run("pactl", {"info"});
  WELM_REQUIRE_SERVICE(!info.isEmpty(), "no sound server (run under scripts/test-services)");
  EXPECT_TRUE(info.contains("Default Sink: spk")) << info.toStdString();
  EXPECT_TRUE(info.contains("Default Source: mic")) << info.toStdString();
}

TEST(TestServices, SecretServiceStoresAndReadsBack) {
  const bool bus = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
  WELM_REQUIRE_SERVICE(bus, "no session bus (run under scripts/test-services)");
  run("secret-tool", {"store", "--label=harness", "service", "welm.harness", "account", "probe"}, "value-1");
  EXPECT_EQ(run("secret-tool", {"lookup", "service", "welm.harness", "account", "probe"}), "value-1");
  // Takes the probe item out again, so the next run's lookup cannot find this run's value.
  run("secret-tool", {"clear", "service", "welm.harness", "account", "probe"});
}

}  // namespace
