// The caption panel on a real X11 desktop: a private Xvfb display with a window manager, another
// application's window holding the focus, and the panel shown, clicked and dragged over it. Both
// windows live in child processes on the xcb platform; xdotool plays the user.
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

#include "API/APIClient.h"
#include "Captions/CaptionPanelBody.h"
#include "Captions/CaptionPanelController.h"
#include "Captions/CaptionPanelWindow.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/LiveCleanupController.h"
#include "ChildMode.h"
#include "ChildProcess.h"
#include "EventLoopWait.h"
#include "PrivateBus.h"
#include "ScriptedSpeechBackend.h"
#include "ServiceGuard.h"
#include "StandinServer.h"
#include "XfcePanel.h"

using namespace std::chrono_literals;

namespace {

// Runs `onLine` for every line on standard input; quits when it closes.
void followStandardInput(QApplication& app, const std::function<void(const std::string&)>& onLine) {
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, onLine, notifier] {
    std::string line;
    if (!std::getline(std::cin, line)) {
      notifier->setEnabled(false);
      app.quit();
      return;
    }
    onLine(line);
  });
}

}  // namespace

// Another application: a full-screen window with a text field, which takes the focus.
WELM_CHILD_MODE(caption_focus_keeper) {
  (void)args;
  int argc = 1;
  char name[] = "focus-keeper";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("welm-focus-keeper"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLineEdit);
  window.setGeometry(0, 0, 1280, 800);
  window.show();
  window.activateWindow();
  std::cout << "ready " << window.winId() << std::endl;
  followStandardInput(app, [](const std::string&) {});
  return app.exec();
}

// The panel of a caption controller on the scripted engine, with live cleanup on the stand-in and
// a clock the session moves. Commands from standard input, each answered with the panel's window
// id: "show" and "hide"; "record" shows it during a recording, "reopen" shows it again while one
// runs and "stop" ends it (the panel stays); "grab <file>" saves the screen; "corners" answers
// "rounded" or "square" instead; "session <minutes>" speaks that long
// a meeting on both channels, a cleaned chunk every 90 seconds; "long <blocks>" speaks that many
// blocks of six utterances of ten to fifteen seconds each, a cleaned chunk after each block.
// `args` may name the settings file.
WELM_CHILD_MODE(caption_panel_desktop) {
  int argc = 1;
  char name[] = "caption-panel";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const welm::UserDefaults defaults(args.empty() ? dir.filePath(QStringLiteral("Welm.conf"))
                                                 : QString::fromStdString(args.front()));
  welm::standin::StandinServer server;
  if (!server.start()) return 3;
  server.model().addToken("test-token");
  welm::APIClient api(QUrl(QString::fromStdString(server.baseUrl())), QStringLiteral("test-token"));
  double clock = 1000;
  welm::LiveCleanupController::Options options;
  options.now = [&clock] { return clock; };
  auto cleanup = std::make_shared<welm::LiveCleanupController>(&api, options);
  auto backend = std::make_shared<welm::test::ScriptedSpeechBackend>();
  auto settings = std::make_unique<welm::CaptionSettings>(defaults);
  settings->setLocaleIdentifier("en-US");
  welm::LiveCaptionController captions(cleanup, backend, std::move(settings));
  welm::CaptionPanelController* presenter = nullptr;
  captions.setPanelFactory([&] {
    auto made = std::make_unique<welm::CaptionPanelController>(cleanup.get(), defaults);
    presenter = made.get();
    return made;
  });
  const auto speakBlocks = [&](int blocks, const std::function<std::string(int, int)>& textOf) {
    for (int block = 0; block < blocks; ++block) {
      for (int line = 0; line < 6; ++line) {
        const std::string text = textOf(block, line);
        backend->say(static_cast<std::size_t>(line % 2), {true, text});
        welm::test::waitUntil([&] { return !captions.feed().lines().empty() && captions.feed().lines().back().text == text; });
      }
      const auto before = cleanup->view().paragraphs.size();
      clock += 91;
      cleanup->tick();
      welm::test::waitUntil([&] { return cleanup->view().paragraphs.size() > before; });
    }
  };
  const auto speakSession = [&](int minutes) {
    speakBlocks(minutes * 60 / 90, [](int block, int line) {
      return "block " + std::to_string(block) + " line " + std::to_string(line) +
             " we went through the budget and the plan";
    });
  };
  const auto speakLong = [&](int blocks) {
    speakBlocks(blocks, [](int block, int line) {
      std::string text = "block " + std::to_string(block) + " line " + std::to_string(line);
      // About fifteen seconds of speech, as the recognizer hands over one utterance.
      for (int phrase = 0; phrase < 4 + line % 3; ++phrase) {
        text += " so we went through the budget and the plan for the next quarter and agreed on the dates";
      }
      return text;
    });
  };
  followStandardInput(app, [&](const std::string& command) {
    if (command == "show") captions.showPanel(false);
    if (command == "hide") captions.hidePanel();
    if (command == "reopen") captions.showPanel(true);
    if (command == "stop") captions.recordingStopped();
    if (command == "record") {
      captions.recordingWillStart();
      captions.showPanel(true);
      welm::test::waitUntil([&] { return backend->made() >= 2 && captions.hasEngine(); });
    }
    if (command.rfind("session ", 0) == 0) speakSession(std::stoi(command.substr(8)));
    if (command.rfind("long ", 0) == 0) speakLong(std::stoi(command.substr(5)));
    if (command.rfind("grab ", 0) == 0) {
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(command.substr(5)), "PNG");
    }
    if (command == "corners") {
      const auto* body = presenter && presenter->panel() ? presenter->panel()->findChild<welm::CaptionPanelBody*>() : nullptr;
      std::cout << command << ' ' << (body && body->roundedCorners() ? "rounded" : "square") << std::endl;
      return;
    }
    // The window's id as it is now: the widget keeps an old one after its native window was made again.
    const QWindow* window = presenter && presenter->panel() ? presenter->panel()->windowHandle() : nullptr;
    std::cout << command << ' ' << (window ? window->winId() : 0) << std::endl;
  });
  std::cout << "ready" << std::endl;
  return app.exec();
}

namespace welm::test {
namespace {

bool onPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> list;
  for (std::string word; in >> word;) list.push_back(word);
  return list;
}

// Holds the compositing manager's selection of the display's first screen while it lives, as a
// compositor does: what the panel looks for, without drawing anything.
class CompositorSelection {
 public:
  explicit CompositorSelection(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr) return;
    xcb_set_selection_owner(connection_, window, atom->atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
    held_ = owner != nullptr && owner->owner == window;
    std::free(owner);
    std::free(atom);
  }
  ~CompositorSelection() { xcb_disconnect(connection_); }
  CompositorSelection(const CompositorSelection&) = delete;
  CompositorSelection& operator=(const CompositorSelection&) = delete;

  bool held() const { return held_; }

 private:
  xcb_connection_t* connection_;
  bool held_ = false;
};

class CaptionPanelDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool tools = onPath("Xvfb") && onPath("openbox") && onPath("xdotool") && onPath("xprop");
    WELM_REQUIRE_SERVICE(tools, "Xvfb, openbox, xdotool and xprop (scripts/install-deps)");
    keep(xvfb, ChildProcess::start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}));
    ASSERT_TRUE(xvfb.has_value());
    const auto number = xvfb->readLine(20s);
    ASSERT_TRUE(number) << "Xvfb gave no display";
    display = ":" + *number;
    keep(windowManager, ChildProcess::start({"openbox", "--sm-disable"}, environment()));
    ASSERT_TRUE(windowManager.has_value());
    ASSERT_TRUE(eventually([&] { return xdotool({"get_desktop"}).first == 0; })) << "openbox did not start";
  }
  void TearDown() override {
    for (auto* child : {&panel, &keeper}) {
      if (*child) {
        EXPECT_EQ((*child)->endByClosingInput(), 0) << "a child program failed";
      }
    }
    panel.reset();
    keeper.reset();
    taskbar.reset();
    bus.reset();
    windowManager.reset();
    xvfb.reset();
  }

  // XFCE's panel with a taskbar along the top, on a session bus of the test's own.
  void startTaskbar() {
    WELM_REQUIRE_SERVICE(XfcePanel::available(), "xfce4-panel and its settings daemon (scripts/install-deps)");
    bus = PrivateBus::start();
    WELM_REQUIRE_SERVICE(bus != nullptr, "dbus-daemon for a private session bus");
    ASSERT_TRUE(home.isValid());
    taskbar = XfcePanel::start(environment(), home.path().toStdString(), {"tasklist"});
    ASSERT_TRUE(taskbar != nullptr);
    ASSERT_TRUE(eventually([&] { return !xdotool({"search", "--class", "xfce4-panel"}).second.empty(); }, 30s))
        << "the taskbar did not come up";
  }

  // Child processes move but do not assign.
  static void keep(std::optional<ChildProcess>& slot, std::optional<ChildProcess> started) {
    slot.reset();
    if (started) slot.emplace(std::move(*started));
  }

  ChildProcess::Environment environment() const {
    ChildProcess::Environment env{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", ""}};
    if (bus) env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus->address());
    return env;
  }

  std::pair<int, std::string> xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = ChildProcess::start(argv, environment());
    if (!child) return {-1, {}};
    std::string out = child->readToEnd(10s);
    return {child->wait(10s).value_or(-1), out};
  }

  std::string activeWindow() const {
    const auto list = words(xdotool({"getactivewindow"}).second);
    return list.empty() ? std::string() : list.front();
  }

  // The managed windows from bottom to top, as decimal ids.
  std::vector<std::string> stacking() const {
    auto child = ChildProcess::start({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, environment());
    if (!child) return {};
    std::string out = child->readToEnd(10s);
    if (child->wait(10s) != 0) return {};
    std::vector<std::string> ids;
    for (std::size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2)) {
      ids.push_back(std::to_string(std::stoull(out.substr(at), nullptr, 16)));
    }
    return ids;
  }
  bool above(const std::string& upper, const std::string& lower) const {
    const auto ids = stacking();
    const auto u = std::find(ids.begin(), ids.end(), upper);
    const auto l = std::find(ids.begin(), ids.end(), lower);
    return u != ids.end() && l != ids.end() && u > l;
  }

  QRect geometry(const std::string& window) const {
    const auto out = xdotool({"getwindowgeometry", "--shell", window}).second;
    const auto value = [&](const char* key) {
      const auto at = out.find(key);
      return at == std::string::npos ? -1 : std::stoi(out.substr(at + std::strlen(key)));
    };
    return {value("X="), value("Y="), value("WIDTH="), value("HEIGHT=")};
  }

  // The window's _NET_WM_STATE as xprop prints it.
  std::string states(const std::string& window) const {
    auto child = ChildProcess::start({"xprop", "-id", window, "_NET_WM_STATE"}, environment());
    if (!child) return {};
    std::string out = child->readToEnd(10s);
    if (child->wait(10s) != 0) return {};
    return out;
  }

  bool mapped(const std::string& window) const {
    return xdotool({"search", "--onlyvisible", "--name", "실시간 자막"}).second.find(window) != std::string::npos;
  }

  std::optional<ChildProcess> startMode(const char* mode, const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv{"/proc/self/exe"};
    for (auto& a : childModeArguments(mode, args)) argv.push_back(a);
    return ChildProcess::start(argv, environment());
  }

  std::string panelCommand(const std::string& command, std::chrono::seconds limit = 20s) {
    panel->write(command + "\n");
    const auto answer = panel->readLine(limit);
    const auto list = answer ? words(*answer) : std::vector<std::string>{};
    return list.empty() ? std::string() : list.back();
  }

  static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  QTemporaryDir home;
  std::optional<ChildProcess> xvfb;
  std::optional<ChildProcess> windowManager;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<XfcePanel> taskbar;
  std::optional<ChildProcess> keeper;
  std::optional<ChildProcess> panel;
  std::string display;
};

TEST_F(CaptionPanelDesktop, TheOtherApplicationKeepsTheFocusAndThePanelStaysAboveIt) {
  keep(keeper, startMode("caption_focus_keeper"));
  ASSERT_TRUE(keeper.has_value());
  const auto ready = keeper->readLine(20s);
  ASSERT_TRUE(ready);
  const std::string keeperWindow = words(*ready).back();  // "ready <id>"
  ASSERT_TRUE(eventually([&] { return activeWindow() == keeperWindow; })) << "the other window has the focus";

  keep(panel, startMode("caption_panel_desktop"));
  ASSERT_TRUE(panel.has_value());
  ASSERT_TRUE(panel->readLine(20s).has_value());
  // It floats above the others while a recording runs.
  const std::string panelWindow = panelCommand("record");
  ASSERT_NE(panelWindow, "0");
  ASSERT_TRUE(eventually([&] { return mapped(panelWindow); })) << "the panel shows";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(activeWindow(), keeperWindow) << "showing takes no focus";
  const auto desktop = words(xdotool({"get_desktop_for_window", panelWindow}).second);
  ASSERT_FALSE(desktop.empty());
  EXPECT_TRUE(desktop.front() == "-1" || desktop.front() == "4294967295") << "on every workspace: " << desktop.front();

  const QRect shown = geometry(panelWindow);
  ASSERT_GT(shown.width(), 0);
  const QPoint background(shown.x() + shown.width() / 2, shown.y() + 14);  // the header, away from the button
  EXPECT_TRUE(above(panelWindow, keeperWindow)) << "above the other window";

  xdotool({"mousemove", "--sync", std::to_string(background.x()), std::to_string(background.y()), "click", "1"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(activeWindow(), keeperWindow) << "a click takes no focus";

  xdotool({"mousemove", "--sync", std::to_string(background.x()), std::to_string(background.y()), "mousedown", "1",
           "sleep", "0.2", "mousemove_relative", "--sync", "--", "-60", "-50", "sleep", "0.2", "mouseup", "1"});
  ASSERT_TRUE(eventually([&] { return geometry(panelWindow).topLeft() != shown.topLeft(); }, 5s))
      << "dragged by its background";
  EXPECT_EQ(activeWindow(), keeperWindow) << "a drag takes no focus";

  xdotool({"windowactivate", "--sync", keeperWindow});
  EXPECT_EQ(activeWindow(), keeperWindow);
  EXPECT_TRUE(above(panelWindow, keeperWindow)) << "still above the activated window";

  EXPECT_EQ(panelCommand("hide"), panelWindow);
  ASSERT_TRUE(eventually([&] { return !mapped(panelWindow); })) << "hidden";
  EXPECT_EQ(panelCommand("record"), panelWindow) << "the same window again";
  ASSERT_TRUE(eventually([&] { return mapped(panelWindow); }));
  EXPECT_EQ(activeWindow(), keeperWindow);
}

// The window manager drops a window's states when it withdraws it, and a new "above" flag makes the
// toolkit withdraw and map the panel again: after each the panel is still out of the taskbar and
// the pager, on every workspace, and above the others exactly while a recording runs.
TEST_F(CaptionPanelDesktop, ThePanelStaysOutOfTheTaskbarAfterEachStopAndReopening) {
  startTaskbar();
  if (HasFatalFailure() || IsSkipped()) return;
  keep(panel, startMode("caption_panel_desktop"));
  ASSERT_TRUE(panel.has_value());
  ASSERT_TRUE(panel->readLine(20s).has_value());
  const auto expectKept = [&](const std::string& window, bool aboveOthers) {
    ASSERT_NE(window, "0");
    ASSERT_TRUE(eventually([&] { return mapped(window); })) << "shown";
    // Past the manager's handling of the unmap and the map that came before.
    std::this_thread::sleep_for(500ms);
    const std::string held = states(window);
    EXPECT_NE(held.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << held;
    EXPECT_NE(held.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << held;
    EXPECT_EQ(held.find("_NET_WM_STATE_ABOVE") != std::string::npos, aboveOthers) << held;
    const auto desktop = words(xdotool({"get_desktop_for_window", window}).second);
    EXPECT_TRUE(!desktop.empty() && (desktop.front() == "-1" || desktop.front() == "4294967295"))
        << "on every workspace";
  };
  std::string window = panelCommand("record");
  expectKept(window, true);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    window = panelCommand("stop");
    expectKept(window, false);
    window = panelCommand("record");
    expectKept(window, true);
    EXPECT_EQ(panelCommand("hide"), window);
    ASSERT_TRUE(eventually([&] { return !mapped(window); })) << "hidden";
    window = panelCommand("reopen");
    expectKept(window, true);
  }
}

// Without a compositing manager nothing blends a window with what is under it: the card's corners
// are square then, not rounded ones over black; with one they are round again from the next show.
TEST_F(CaptionPanelDesktop, TheCornersAreSquareWithoutACompositorAndRoundWithOne) {
  keep(panel, startMode("caption_panel_desktop"));
  ASSERT_TRUE(panel.has_value());
  ASSERT_TRUE(panel->readLine(20s).has_value());
  const std::string panelWindow = panelCommand("show");
  ASSERT_TRUE(eventually([&] { return mapped(panelWindow); }));
  std::this_thread::sleep_for(500ms);  // drawn
  const QRect shown = geometry(panelWindow);
  const QString shot = home.filePath(QStringLiteral("screen.png"));
  ASSERT_EQ(panelCommand("grab " + shot.toStdString()), panelWindow);
  QImage screen;
  ASSERT_TRUE(screen.load(shot));
  // The border's colour, halfway down the left edge.
  const QColor border = screen.pixelColor(shown.left(), shown.center().y());
  for (const QPoint corner : {shown.topLeft(), shown.topRight(), shown.bottomLeft(), shown.bottomRight()}) {
    SCOPED_TRACE(testing::Message() << corner.x() << ", " << corner.y());
    const QColor drawn = screen.pixelColor(corner);
    EXPECT_LE(std::abs(drawn.red() - border.red()) + std::abs(drawn.green() - border.green()) +
                  std::abs(drawn.blue() - border.blue()),
              24)
        << "corner " << drawn.name().toStdString() << ", border " << border.name().toStdString();
  }
  EXPECT_EQ(panelCommand("corners"), "square");

  {
    const CompositorSelection compositor(display);
    ASSERT_TRUE(compositor.held());
    EXPECT_EQ(panelCommand("hide"), panelWindow);
    EXPECT_EQ(panelCommand("show"), panelWindow);
    EXPECT_EQ(panelCommand("corners"), "rounded");
  }
  EXPECT_EQ(panelCommand("hide"), panelWindow);
  EXPECT_EQ(panelCommand("show"), panelWindow);
  EXPECT_EQ(panelCommand("corners"), "square") << "the compositor went";
}

// The screen is 1280 x 800 without desktop panels: the panel may be 480 tall.
constexpr int kScreenHeight = 800;
constexpr int kHeightLimit = 480;

TEST_F(CaptionPanelDesktop, ALongCleanedSessionKeepsThePanelWithinItsScreenAndOutOfTheTaskbar) {
  QTemporaryDir dir;
  const std::string settings = dir.filePath(QStringLiteral("Welm.conf")).toStdString();
  keep(panel, startMode("caption_panel_desktop", {settings}));
  ASSERT_TRUE(panel.has_value());
  ASSERT_TRUE(panel->readLine(20s).has_value());
  const std::string panelWindow = panelCommand("record");
  ASSERT_NE(panelWindow, "0");
  ASSERT_TRUE(eventually([&] { return mapped(panelWindow); }));

  auto state = ChildProcess::start({"xprop", "-id", panelWindow, "_NET_WM_STATE"}, environment());
  ASSERT_TRUE(state);
  const std::string states = state->readToEnd(10s);
  EXPECT_NE(states.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << states;
  EXPECT_NE(states.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << states;
  EXPECT_NE(states.find("_NET_WM_STATE_ABOVE"), std::string::npos) << "the toolkit's state stays: " << states;

  // Near the top edge, so growth that keeps the bottom edge would push the header off.
  xdotool({"windowmove", "--sync", panelWindow, "540", "20"});
  ASSERT_TRUE(eventually([&] { return geometry(panelWindow).y() == 20; }, 5s));
  std::this_thread::sleep_for(500ms);  // the move settles
  ASSERT_EQ(panelCommand("session 20", 120s), panelWindow);
  ASSERT_TRUE(eventually([&] { return geometry(panelWindow).height() > 300; }, 5s)) << "it grew";
  std::this_thread::sleep_for(500ms);
  const QRect grown = geometry(panelWindow);
  EXPECT_LE(grown.height(), kHeightLimit);
  EXPECT_GE(grown.y(), 0) << "the header stays on the screen";
  EXPECT_LE(grown.bottom(), kScreenHeight - 1);

  // A drag above the top edge comes back once it settles.
  xdotool({"windowmove", "--sync", panelWindow, "540", "-200"});
  EXPECT_TRUE(eventually([&] { return geometry(panelWindow).y() >= 0; }, 5s)) << geometry(panelWindow).y();
  EXPECT_EQ(panelCommand("hide"), panelWindow);
}

TEST_F(CaptionPanelDesktop, LongUtterancesKeepThePanelWithinSixtyPercentWithHeaderAndFooterOnScreen) {
  QTemporaryDir dir;
  const std::string settings = dir.filePath(QStringLiteral("Welm.conf")).toStdString();
  keep(panel, startMode("caption_panel_desktop", {settings}));
  ASSERT_TRUE(panel.has_value());
  ASSERT_TRUE(panel->readLine(20s).has_value());
  const std::string panelWindow = panelCommand("record");
  ASSERT_TRUE(eventually([&] { return mapped(panelWindow); }));
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(panelCommand("long 1", 120s), panelWindow);
    std::this_thread::sleep_for(300ms);
    const QRect shown = geometry(panelWindow);
    EXPECT_LE(shown.height(), kHeightLimit);
    EXPECT_GE(shown.y(), 0) << "the header is on the screen";
    EXPECT_LE(shown.bottom(), kScreenHeight - 1) << "the footer is on the screen";
  }
  EXPECT_EQ(panelCommand("hide"), panelWindow);
}

// A saved point the user never moves from comes back exactly, launch after launch, also when the
// content makes the panel grow while it is shown.
TEST_F(CaptionPanelDesktop, ThreeLaunchesWithASavedPointPutThePanelsTopInTheSamePlace) {
  QTemporaryDir dir;
  const QString settings = dir.filePath(QStringLiteral("Welm.conf"));
  UserDefaults(settings).setValue(CaptionPanelWindow::positionKey(), QPoint(920, 349));
  std::vector<QPoint> tops;
  for (int launch = 0; launch < 3; ++launch) {
    SCOPED_TRACE(launch);
    keep(panel, startMode("caption_panel_desktop", {settings.toStdString()}));
    ASSERT_TRUE(panel.has_value());
    ASSERT_TRUE(panel->readLine(20s).has_value());
    const std::string panelWindow = panelCommand("record");
    ASSERT_TRUE(eventually([&] { return mapped(panelWindow); }));
    std::this_thread::sleep_for(700ms);  // past the first layout and the save after a move
    tops.push_back(geometry(panelWindow).topLeft());
    ASSERT_EQ(panelCommand("long 1", 120s), panelWindow);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(panelCommand("hide"), panelWindow);
    EXPECT_EQ(panel->endByClosingInput(), 0) << "the panel's program failed";
  }
  EXPECT_EQ(tops, (std::vector<QPoint>{{920, 349}, {920, 349}, {920, 349}}));
}

TEST_F(CaptionPanelDesktop, ASavedPositionOffTheScreenRestoresWithTheHeaderOnIt) {
  QTemporaryDir dir;
  const QString settings = dir.filePath(QStringLiteral("Welm.conf"));
  for (const QPoint saved : {QPoint(540, -181), QPoint(540, -100), QPoint(540, 900), QPoint(540, 760), QPoint(-300, 300)}) {
    SCOPED_TRACE(testing::Message() << saved.x() << ", " << saved.y());
    UserDefaults(settings).setValue(CaptionPanelWindow::positionKey(), saved);
    keep(panel, startMode("caption_panel_desktop", {settings.toStdString()}));
    ASSERT_TRUE(panel.has_value());
    ASSERT_TRUE(panel->readLine(20s).has_value());
    const std::string panelWindow = panelCommand("show");
    ASSERT_TRUE(eventually([&] { return mapped(panelWindow); }));
    const QRect shown = geometry(panelWindow);
    EXPECT_GE(shown.y(), 0);
    EXPECT_LE(shown.y() + 40, kScreenHeight) << "the header is on the screen";
    EXPECT_GE(shown.x(), 0);
    EXPECT_LE(shown.right(), 1279);
    EXPECT_EQ(panel->endByClosingInput(), 0) << "the panel's program failed";
  }
}

}  // namespace
}  // namespace welm::test
