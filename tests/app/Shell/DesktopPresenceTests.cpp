// The application on a real X11 desktop: a private Xvfb display with dunst as the notification
// server on a private session bus. A window carries the application's icon for the taskbar
// (_NET_WM_ICON), and a meeting prompt leaves dunst's screen within two seconds of being withdrawn.
#include <QApplication>
#include <QDBusConnection>
#include <QStandardPaths>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "AwaitTask.h"
#include "ChildMode.h"
#include "ChildProcess.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "PrivateBus.h"
#include "ServiceGuard.h"
#include "Shell/ApplicationEntry.h"

using namespace std::chrono_literals;

// A window with the application's icon, as the application sets it; ends when its input closes.
WELM_CHILD_MODE(icon_window) {
  (void)args;
  int argc = 1;
  char name[] = "welm";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setWindowIcon(welm::ApplicationEntry::icon());
  QWidget window;
  window.setWindowTitle(QStringLiteral("welm-icon-window"));
  window.resize(200, 100);
  window.show();
  QApplication::processEvents();
  std::cout << "shown" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}

namespace welm::test {
namespace {

bool onPath(const char* program) { return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty(); }

template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class DesktopPresence : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool tools = onPath("Xvfb") && onPath("xprop") && onPath("xdotool") && onPath("dunst") && onPath("dunstctl");
    WELM_REQUIRE_SERVICE(tools, "Xvfb, xprop, xdotool and dunst (scripts/install-deps)");
    keep(xvfb_, ChildProcess::start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}));
    ASSERT_TRUE(xvfb_.has_value());
    const auto number = xvfb_->readLine(20s);
    ASSERT_TRUE(number) << "Xvfb gave no display";
    display_ = ":" + *number;
    bus_ = PrivateBus::start();
    WELM_REQUIRE_SERVICE(bus_ != nullptr, "dbus-daemon for a private session bus");
  }
  void TearDown() override {
    if (window_) {
      window_->closeInput();
      window_->wait(5s);
    }
    window_.reset();
    dunst_.reset();
    if (bus_) QDBusConnection::disconnectFromBus(QStringLiteral("desktop-presence"));
    bus_.reset();
    xvfb_.reset();
  }

  static void keep(std::optional<ChildProcess>& slot, std::optional<ChildProcess> started) {
    slot.reset();
    if (started) slot.emplace(std::move(*started));
  }
  ChildProcess::Environment environment() const {
    return {{"DISPLAY", display_}, {"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", ""},
            {"DBUS_SESSION_BUS_ADDRESS", bus_ ? bus_->address() : std::string()}};
  }
  std::pair<int, std::string> run(const std::vector<std::string>& argv) const {
    auto child = ChildProcess::start(argv, environment());
    if (!child) return {-1, {}};
    std::string out = child->readToEnd(10s);
    return {child->wait(10s).value_or(-1), out};
  }
  // How many notifications dunst shows now; -1 when it does not answer.
  int displayed() const {
    const auto [status, out] = run({"dunstctl", "count", "displayed"});
    return status == 0 && !out.empty() ? std::stoi(out) : -1;
  }

  std::optional<ChildProcess> xvfb_;
  std::optional<ChildProcess> dunst_;
  std::optional<ChildProcess> window_;
  std::unique_ptr<PrivateBus> bus_;
  std::string display_;
};

TEST_F(DesktopPresence, AWindowCarriesTheApplicationsIconForTheTaskbar) {
  std::vector<std::string> argv{"/proc/self/exe"};
  for (auto& a : childModeArguments("icon_window", {})) argv.push_back(a);
  keep(window_, ChildProcess::start(argv, environment()));
  ASSERT_TRUE(window_.has_value());
  ASSERT_EQ(window_->readLine(30s), "shown");
  std::string id;
  ASSERT_TRUE(within(10s, [&] {
    const auto [status, out] = run({"xdotool", "search", "--name", "welm-icon-window"});
    id = out.substr(0, out.find('\n'));
    return status == 0 && !id.empty();
  }));
  const auto [status, icon] = run({"xprop", "-id", id, "_NET_WM_ICON"});
  ASSERT_EQ(status, 0);
  // xprop lists each size it finds as "Icon (W x H):"; Qt hands the window manager the small ones.
  for (const int size : {16, 32, 48}) {
    const std::string header = "Icon (" + std::to_string(size) + " x " + std::to_string(size) + ")";
    EXPECT_NE(icon.find(header), std::string::npos) << header << " in\n" << icon.substr(0, 400);
  }
}

TEST_F(DesktopPresence, AWithdrawnMeetingPromptLeavesDunstWithinTwoSeconds) {
  keep(dunst_, ChildProcess::start({"dunst"}, environment()));
  ASSERT_TRUE(dunst_.has_value());
  ASSERT_TRUE(within(20s, [&] { return displayed() == 0; })) << "dunst did not come up";

  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(bus_->address()),
                                                      QStringLiteral("desktop-presence"));
  ASSERT_TRUE(bus.isConnected());
  FreedesktopNotificationCenter center(bus);
  center.registerCategories({{QStringLiteral("welm.meeting.prompt.start"),
                              {{QStringLiteral("welm.meeting.start"), QStringLiteral("녹음 시작")}}}});
  const NotificationRequest prompt{QStringLiteral("prompt-1"), QStringLiteral("통화가 시작된 것 같아요"),
                                   QStringLiteral("녹음을 시작할까요?"), QStringLiteral("welm.meeting.prompt.start"),
                                   {{QStringLiteral("action"), QStringLiteral("start")}}, true};
  ASSERT_FALSE(await(center.post(prompt)).has_value());
  ASSERT_TRUE(within(5s, [&] { return displayed() == 1; })) << "dunst shows the prompt";

  // Recording started: the prompt no longer applies.
  center.withdraw(prompt.identifier);
  EXPECT_TRUE(within(2s, [&] { return displayed() == 0; })) << "still on screen two seconds after";
}

}  // namespace
}  // namespace welm::test
