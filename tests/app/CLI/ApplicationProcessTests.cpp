#include <csignal>
#include <thread>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

namespace welm {
namespace {

using namespace std::chrono_literals;

std::size_t countOf(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

bool waitForText(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (test::readText(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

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
  env.set("QT_LOGGING_RULES", "co.quorvanelab.kvz.mac.*.info=true");
  const std::filesystem::path firstErr = std::filesystem::path(cwd.path().toStdString()) / "first.err";

  auto first = test::startWelm({}, cwd.path().toStdString(), firstErr);
  ASSERT_TRUE(first);
  ASSERT_TRUE(waitForText(firstErr, "bootstrap finished", 30s)) << test::readText(firstErr);

  const auto second = test::runWelm({}, cwd.path().toStdString(), 20s);
  EXPECT_EQ(second.status, 0) << second.err;
  ASSERT_TRUE(waitForText(firstErr, "handed over", 10s)) << test::readText(firstErr);

  first->kill(SIGTERM);
  EXPECT_EQ(first->wait(5s), 0) << test::readText(firstErr);
  const std::string log = test::readText(firstErr);
  EXPECT_EQ(countOf(log, "bootstrap started"), 1u) << log;
  EXPECT_NE(log.find("asked to end"), std::string::npos) << log;
}

}  // namespace
}  // namespace welm
