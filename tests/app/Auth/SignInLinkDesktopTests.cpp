// A "kvz:" sign-in link opened by the desktop's own programs reaches the running copy: the
// system's xdg-open (its generic method, as on a plain window manager where no desktop is named)
// and gio open, each finding our link-handler entry in private XDG folders and starting `welm`
// with the link, which hands it over.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ChildProcess.h"
#include "Platform/SchemeHandlerEntry.h"
#include "Platform/SingleInstance.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;

class SignInLinkDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(runtime()));
    ::chmod(QFile::encodeName(runtime()).constData(), 0700);
    env.set("XDG_DATA_HOME", home.filePath("data").toUtf8());
    env.set("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    env.set("XDG_RUNTIME_DIR", runtime().toUtf8());
    // No desktop named anywhere xdg-open looks, so it takes its generic method.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION", "LXQT_SESSION_CONFIG", "DESKTOP"}) {
      env.set(name, std::nullopt);
    }
    // xdg-open asks the registered handlers only with a display, as in any desktop session.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      env.set("DISPLAY", ":0");
    }
    ASSERT_TRUE(SchemeHandlerEntry::install(WELM_BINARY_DIR "/Welm/welm", home.filePath("data/applications")));
    ASSERT_TRUE(primary.becomePrimary());
    QObject::connect(&primary, &SingleInstance::argumentsReceived,
                     [this](const QStringList& arguments) { received << arguments; });
  }

  QString runtime() const { return home.filePath("runtime"); }

  // Runs the opener to its end and waits for the running copy to receive the link, serving it
  // meanwhile. The opener's output and status, for the failure message.
  std::string open(std::vector<std::string> argv) {
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    command.insert(command.end(), argv.begin(), argv.end());
    auto opener = ChildProcess::start(command);
    if (!opener) return "could not start " + argv.front();
    std::optional<int> status;
    QElapsedTimer watchdog;
    watchdog.start();
    while (watchdog.elapsed() < 30000 && (!status || received.isEmpty())) {
      if (!status) status = opener->wait(0ms);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::string output;
    while (const auto line = opener->readLine(100ms)) output += *line + "\n";
    return output + "(status " + (status ? std::to_string(*status) : std::string("still running")) + ")";
  }

  QTemporaryDir home;
  ScopedEnv env;
  SingleInstance primary{home.filePath("runtime/welm")};
  QStringList received;
  const QString link = QStringLiteral("kvz://cb?state=desktop-test&token=LINK-TOKEN");
};

TEST_F(SignInLinkDesktop, XdgOpenWithoutADesktopHandsTheLinkToTheRunningCopy) {
  WELM_REQUIRE_SERVICE(!QStandardPaths::findExecutable("xdg-open").isEmpty(), "xdg-open (xdg-utils)");
  ASSERT_TRUE(SchemeHandlerEntry::makeDefault());
  const std::string said = open({"xdg-open", link.toStdString()});
  EXPECT_EQ(received, QStringList{link}) << said;
  EXPECT_NE(said.find("(status 0)"), std::string::npos) << said;
}

TEST_F(SignInLinkDesktop, GioOpenHandsTheLinkToTheRunningCopy) {
  WELM_REQUIRE_SERVICE(!QStandardPaths::findExecutable("gio").isEmpty(), "gio (libglib2.0-bin)");
  ASSERT_TRUE(SchemeHandlerEntry::makeDefault());
  const std::string said = open({"gio", "open", link.toStdString()});
  EXPECT_EQ(received, QStringList{link}) << said;
  EXPECT_NE(said.find("(status 0)"), std::string::npos) << said;
}

}  // namespace
}  // namespace welm::test
