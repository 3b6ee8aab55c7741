// Quitting the application while its updater waits on a network that never answers.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "SilentServer.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

namespace welm {
namespace {

using namespace std::chrono_literals;

TEST(UpdateQuitProcess, TermEndsTheApplicationWithinTwoSecondsWhileTheFeedHangs) {
  test::SilentServer silent;
  test::TemporaryDataHome data;
  QTemporaryDir config;
  QTemporaryDir runtime;
  QTemporaryDir cwd;
  test::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", config.path().toUtf8());
  env.set("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  env.set("QT_LOGGING_RULES", "co.quorvanelab.kvz.*.info=true");
  env.set("WELM_UPDATE_FEED_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(silent.port()) + "/feed.json");
  const std::filesystem::path err = std::filesystem::path(cwd.path().toStdString()) / "welm.err";

  auto app = test::startWelm({}, cwd.path().toStdString(), err);
  ASSERT_TRUE(app);
  ASSERT_TRUE(test::waitForText(err, "bootstrap finished", 30s)) << test::readText(err);
  // The automatic check began at the end of the bootstrap and now waits on the silent server.
  std::this_thread::sleep_for(1s);

  QElapsedTimer ending;
  ending.start();
  app->kill(SIGTERM);
  const auto status = app->wait(20s);
  const auto took = ending.elapsed();
  EXPECT_EQ(status, 0) << test::readText(err);
  EXPECT_LT(took, 2000) << test::readText(err);
}

}  // namespace
}  // namespace welm
