// The application on a real X11 desktop: a private Xvfb display with dunst as the notification
// server and XFCE's panel with its tray on a private session bus. A window carries the application's
// icon for the taskbar (_NET_WM_ICON), the panel's tray draws our mark, dunst shows our icon, and a
// meeting prompt leaves dunst's screen within two seconds of being withdrawn or answered with "녹음 시작".
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "AwaitTask.h"
#include "EventLoopWait.h"
#include "HubFixture.h"
#include "ChildMode.h"
#include "ChildProcess.h"
#include "Menu/MenuSnapshotInputs.h"
#include "Menu/MenuSnapshotMaker.h"
#include "Menu/MenuSnapshotSource.h"
#include "Menu/MenuTray.h"
#include "Menu/TrayIconImage.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "PrivateBus.h"
#include "ServiceGuard.h"
#include "Shell/ApplicationEntry.h"
#include "XfcePanel.h"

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

namespace {

// The tray's snapshots of a recording in progress: the mark in its own red, unlike any panel's.
class RecordingSource : public welm::MenuSnapshotSource {
 public:
  welm::MenuSnapshot snapshot() const override {
    welm::MenuSnapshotInputs inputs;
    inputs.menu.onboardingComplete = true;
    inputs.menu.signedIn = true;
    inputs.menu.isRecording = true;
    return welm::makeMenuSnapshot(inputs);
  }
};

}  // namespace

// The application's tray on the desktop's panel. Each line read is a file to save the screen into,
// answered by "saved"; ends when its input closes.
WELM_CHILD_MODE(tray_icon) {
  (void)args;
  int argc = 1;
  char name[] = "welm";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  RecordingSource source;
  welm::MenuTray tray(source, [] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::milliseconds(0));
  bool ready = false;
  QObject::connect(&tray, &welm::MenuTray::ready, [&] { ready = true; });
  tray.start();
  while (!ready) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  std::cout << (tray.trayIcon() ? "tray" : "window") << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    // The host reads our icon over the bus and draws it a moment later: let events run meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 50);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(line), "PNG");
    std::cout << "saved" << std::endl;
  }
  return 0;
}

namespace welm::test {
namespace {

// The colour most of an image's opaque pixels have.
QRgb dominantColour(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255) ++counts[image.pixel(x, y)];
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// The rectangle of the pixels near `colour`, and how many there are.
std::pair<QRect, int> pixelsNear(const QImage& image, QRgb colour) {
  QRect box;
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) + std::abs(qBlue(p) - qBlue(colour)) > 60)
        continue;
      box |= QRect(x, y, 1, 1);
      ++count;
    }
  }
  return {box, count};
}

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

// A private X11 display and session bus over the fixture `Base`; dunst and the panel on demand.
template <typename Base>
class OnPrivateDesktop : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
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
      EXPECT_EQ(window_->endByClosingInput(), 0) << "the child program failed";
    }
    window_.reset();
    panel_.reset();
    dunst_.reset();
    if (bus_) QDBusConnection::disconnectFromBus(QStringLiteral("desktop-presence"));
    bus_.reset();
    xvfb_.reset();
    Base::TearDown();
  }

  static void keep(std::optional<ChildProcess>& slot, std::optional<ChildProcess> started) {
    slot.reset();
    if (started) slot.emplace(std::move(*started));
  }
  // The test's own connection to the private bus, closed in TearDown.
  QDBusConnection connectBus() const {
    return QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), QStringLiteral("desktop-presence"));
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

  // XFCE's panel with only its tray.
  void startPanel() {
    WELM_REQUIRE_SERVICE(XfcePanel::available(), "xfce4-panel and its settings daemon (scripts/install-deps)");
    ASSERT_TRUE(home_.isValid());
    panel_ = XfcePanel::start(environment(), home_.path().toStdString(), {"systray"});
    ASSERT_TRUE(panel_ != nullptr);
  }

  QTemporaryDir home_;
  std::optional<ChildProcess> xvfb_;
  std::optional<ChildProcess> dunst_;
  std::optional<ChildProcess> window_;
  std::unique_ptr<XfcePanel> panel_;
  std::unique_ptr<PrivateBus> bus_;
  std::string display_;
};

class DesktopPresence : public OnPrivateDesktop<::testing::Test> {};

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

  QDBusConnection bus = connectBus();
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

TEST_F(DesktopPresence, ThePanelsTrayShowsTheApplicationsMark) {
  startPanel();
  if (HasFatalFailure() || IsSkipped()) return;
  std::vector<std::string> argv{"/proc/self/exe"};
  for (auto& a : childModeArguments("tray_icon", {})) argv.push_back(a);
  // The tray's plugin is up once it watches for items on the bus: before that we would open our
  // window instead, as on a desktop without a tray.
  QDBusConnection bus = connectBus();
  ASSERT_TRUE(bus.isConnected());
  ASSERT_TRUE(within(30s, [&] {
    return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
  })) << "the panel's tray did not come up";
  keep(window_, ChildProcess::start(argv, environment()));
  ASSERT_TRUE(window_.has_value());
  ASSERT_EQ(window_->readLine(30s), "tray") << "the panel offers no tray";

  const QRgb red = dominantColour(trayIconImage(true, false));
  const QString shot = home_.filePath(QStringLiteral("screen.png"));
  QImage screen;
  std::pair<QRect, int> mark;
  // The panel runs along the top; our mark drawn there, at the tray's size.
  const bool shown = within(15s, [&] {
    window_->write(shot.toStdString() + "\n");
    if (window_->readLine(10s) != "saved" || !screen.load(shot)) return false;
    mark = pixelsNear(screen, red);
    return mark.second >= 30;
  });
  EXPECT_TRUE(shown) << "no red of the recording mark on the screen; saved in " << shot.toStdString();
  EXPECT_TRUE(QRect(0, 0, screen.width(), XfcePanel::height).contains(mark.first)) << "the mark outside the panel";
  EXPECT_LE(mark.first.width(), XfcePanel::height);
  EXPECT_LE(mark.first.height(), XfcePanel::height);
}

TEST_F(DesktopPresence, DunstShowsTheApplicationsIconWithANotification) {
  keep(dunst_, ChildProcess::start({"dunst"}, environment()));
  ASSERT_TRUE(dunst_.has_value());
  ASSERT_TRUE(within(20s, [&] { return displayed() == 0; })) << "dunst did not come up";
  // The icon as a copy run from its build folder writes it for the user; the application sends
  // what it finds there.
  ASSERT_TRUE(home_.isValid());
  const QString data = home_.filePath(QStringLiteral("data"));
  qputenv("XDG_DATA_HOME", data.toUtf8());
  ASSERT_TRUE(ApplicationEntry::install(QStringLiteral("/opt/welm/welm"), data));
  FreedesktopNotificationCenter::Options options;
  options.appIcon = ApplicationEntry::iconFile();
  qunsetenv("XDG_DATA_HOME");

  QDBusConnection bus = connectBus();
  ASSERT_TRUE(bus.isConnected());
  FreedesktopNotificationCenter center(bus, options);
  const NotificationRequest note{QStringLiteral("note-1"), QStringLiteral("회의록이 준비됐어요"), QStringLiteral("주간 회의"),
                                 QStringLiteral("welm.note.ready"), {}, false};
  ASSERT_FALSE(await(center.post(note)).has_value());
  ASSERT_TRUE(within(5s, [&] { return displayed() == 1; }));
  // Closed notifications go to dunst's history, which names the icon file it drew.
  ASSERT_EQ(run({"dunstctl", "close-all"}).first, 0);
  std::string history;
  ASSERT_TRUE(within(5s, [&] {
    history = run({"dunstctl", "history"}).second;
    return history.find("icon_path") != std::string::npos;
  }));
  const std::string icon = options.appIcon.toStdString();
  EXPECT_TRUE(icon.starts_with(data.toStdString())) << icon;
  EXPECT_NE(history.find("\"" + icon + "\""), std::string::npos) << "dunst drew no icon of ours:\n" << history;
  EXPECT_FALSE(QImage(options.appIcon).isNull());
}

// The hub on the desktop: "녹음 시작" on dunst's meeting prompt starts the recording and the prompt
// leaves the screen (dunst itself keeps a notification whose action was taken).
class DesktopPromptAnswer : public OnPrivateDesktop<HubFixture> {
 protected:
  void TearDown() override {
    hub.reset();  // its center talks on the private bus
    OnPrivateDesktop<HubFixture>::TearDown();
  }


  // dunst answers its context menu with the program its settings name, a menu like dmenu in the
  // shipped ones: here one that picks the start action. `settings` are added to dunst's own.
  void startDunstAndHub(const std::string& settings = {}) {
    ASSERT_TRUE(home_.isValid());
    const std::filesystem::path config = home_.path().toStdString() + "/.config/dunst";
    std::filesystem::create_directories(config);
    std::ofstream(config / "dunstrc") << "[global]\n    dmenu = /bin/sed -n /welm.meeting.start/p\n" << settings;
    ChildProcess::Environment env = environment();
    env.emplace_back("XDG_CONFIG_HOME", home_.path().toStdString() + "/.config");
    keep(dunst_, ChildProcess::start({"dunst"}, env));
    ASSERT_TRUE(dunst_.has_value());
    ASSERT_TRUE(within(20s, [&] { return displayed() == 0; })) << "dunst did not come up";

    makeCenter = [this]() -> std::unique_ptr<NotificationCenter> {
      return std::make_unique<FreedesktopNotificationCenter>(connectBus());
    };
    makeHub();
    hub->bootstrapWhenLoopRuns();  // registers the prompts' actions with the center, as at launch
    ASSERT_TRUE(eventually([&] { return hub->isBootstrapped(); }, 30s));
    signIn();
    ASSERT_TRUE(eventually([&] { return hub->permissions().permissions().notifications == kvz::Permission::granted; }));
  }
};

TEST_F(DesktopPromptAnswer, StartingFromThePromptTakesItOffDunstWithinTwoSeconds) {
  startDunstAndHub();
  if (HasFatalFailure()) return;
  detection->handler(kvz::DetectorPrompt::startForMicInUse("Slack"));
  ASSERT_TRUE(eventually([&] { return displayed() == 1; }, 5s)) << "dunst shows the prompt";

  ASSERT_EQ(run({"dunstctl", "context"}).first, 0);
  EXPECT_TRUE(eventually([&] { return displayed() == 0; }, 2s)) << "still on screen two seconds after";
  EXPECT_TRUE(eventually([&] { return hub->isRecording(); }));
}

// A closed notification's actions are gone: a meeting prompt stays through the server's time-out
// (made short here; dunst's own is ten seconds) until it is answered, while other notifications go.
TEST_F(DesktopPromptAnswer, APromptOutlastsTheServersTimeOutAndCanStillBeAnswered) {
  startDunstAndHub("[urgency_low]\n    timeout = 1\n[urgency_normal]\n    timeout = 1\n");
  if (HasFatalFailure()) return;
  FreedesktopNotificationCenter other(connectBus());
  ASSERT_FALSE(await(other.post({QStringLiteral("note-1"), QStringLiteral("회의록이 준비됐어요"),
                                 QStringLiteral("눌러서 회의록을 열어보세요."), QStringLiteral("welm.note.ready"), {}, true}))
                   .has_value());
  detection->handler(kvz::DetectorPrompt::startForMicInUse("Slack"));
  ASSERT_TRUE(eventually([&] { return displayed() == 2; }, 5s)) << "dunst shows both";
  EXPECT_TRUE(eventually([&] { return displayed() == 1; }, 5s)) << "the note's notification timed out";
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(displayed(), 1) << "the prompt stays";

  ASSERT_EQ(run({"dunstctl", "context"}).first, 0);
  EXPECT_TRUE(eventually([&] { return hub->isRecording(); })) << "answered after the time-out";
  EXPECT_TRUE(eventually([&] { return displayed() == 0; }, 2s));
}

}  // namespace
}  // namespace welm::test
