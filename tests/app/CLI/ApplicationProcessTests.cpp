/*
 * Runs the real program twice on the same private config and runtime folders. The first process
 * stays up, the second start has to exit by itself with status 0, and SIGTERM then ends the first.
 * What the first process did is read from its stderr file alone.
 */
#include <csignal>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using test::countOf;
using test::waitForText;

// The application as a user starts it: private folders, no tray on the offscreen platform (the
// fallback window shows), no account.
TEST(ApplicationProcess, OneCopyRunsASecondStartHandsOverAndTermEndsIt) {
  test::TemporaryDataHome data;
  QTemporaryDir config;
  QTemporaryDir runtime;
  QTemporaryDir cwd;
  test::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", config.path().toUtf8());
  env.set("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  env.set("QT_LOGGING_RULES", "co.quorvanelab.kvz.*.info=true");
  const std::filesystem::path firstErr = std::filesystem::path(cwd.path().toStdString()) / "first.err";

  auto first = test::startWelm({}, cwd.path().toStdString(), firstErr);
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitForText(firstErr, "bootstrap finished", 30s)) << test::readText(firstErr);

  // Started only after the first copy finished its bootstrap, so the two starts do not race for
  // the role of running copy.
  const auto second = test::runWelm({}, cwd.path().toStdString(), 20s);
  EXPECT_EQ(second.status, 0) << second.err;
  ASSERT_TRUE(waitForText(firstErr, "handed over", 10s)) << test::readText(firstErr);

  first->kill(SIGTERM);
  EXPECT_EQ(first->wait(5s), 0) << test::readText(firstErr);
  const std::string log = test::readText(firstErr);
  // A count of one shows that the handover did not make the first copy bootstrap again.
  EXPECT_EQ(countOf(log, "bootstrap started"), 1u) << log;
  EXPECT_NE(log.find("asked to end"), std::string::npos) << log;
}

}  // namespace
}  // namespace welm
