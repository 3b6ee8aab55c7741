// The calendar store's daemons hang (stopped with SIGSTOP): the detector must not wait on them,
// a read must end at its time-out, and quitting must not wait either. The store runs in a child
// process on a bus of the test's own, so the shared test bus and its daemons are never touched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <unistd.h>

#include "ChildMode.h"
#include "Detection/EdsCalendarReader.h"
#include "Detection/EdsCalendarStore.h"
#include "Detection/MeetingDetection.h"
#include "EdsTestCalendar.h"
#include "EventLoopWait.h"
#include "FakeAudioInputProbe.h"
#include "FakeCalendarAccess.h"
#include "FakeDetectionClock.h"
#include "FakeRepeatingTimers.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "ServiceGuard.h"

namespace welm {
namespace {

using namespace std::chrono_literals;

constexpr double kMeetingStart = 1942912800;  // 2031-07-27T10:00:00Z, a time no other test uses
constexpr auto kShortTimeOut = 1500ms;
const char* const kServices[] = {"org.gnome.evolution.dataserver.Sources5", "org.gnome.evolution.dataserver.Calendar8",
                                 "org.gnome.evolution.dataserver.AddressBook10",
                                 "org.gnome.evolution.dataserver.UserPrompter0"};
const std::filesystem::path kServiceFolder = "/usr/share/dbus-1/services";

void report(const std::string& key, const std::string& value) { std::cout << key << " " << value << std::endl; }
void report(const std::string& key, long long value) { report(key, std::to_string(value)); }

// The longest time the main thread went without turning its event loop.
class StallWatch {
 public:
  StallWatch() {
    since_.start();
    ticks_.setInterval(10);
    QObject::connect(&ticks_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, since_.restart());
    });
    ticks_.start();
  }
  long long longest() const { return std::max(longest_, since_.elapsed()); }

 private:
  QTimer ticks_;
  QElapsedTimer since_;
  long long longest_ = 0;
};

// Answer of one read: 0 pending, 1 none, 2 events.
std::shared_ptr<std::atomic<int>> readInto(CalendarStore& store) {
  auto result = std::make_shared<std::atomic<int>>(0);
  store.readEvents(kMeetingStart - 3600, kMeetingStart + 3600,
                   [result](CalendarStore::Answer answer) { *result = answer ? 2 : 1; });
  return result;
}

std::string answerText(int answer) { return answer == 0 ? "pending" : answer == 1 ? "none" : "events"; }

// The daemons may still be telling the store about the set-up (the event just written, a calendar
// coming online), and each notice brings the detection one more read. Ready once the store has been
// quiet for several of its debounce periods with no read left, so that the reads after the stop are
// only the ones the test starts.
bool settled(CalendarStore& store, const MeetingDetection& detection) {
  constexpr int kQuietMs = 4 * static_cast<int>(EdsCalendarStore::kChangeDebounce.count());
  QSignalSpy changed(&store, &CalendarStore::storeChanged);
  for (int notices = 0; notices < 10; ++notices) {
    if (!test::waitUntil([&] { return !detection.readInFlight(); }, 30s)) return false;
    if (!changed.wait(kQuietMs)) return true;
  }
  return false;
}

// Runs in the child, with the test's bus as its session bus. Prints "ready" once the stores have
// read and settled, waits for "stopped" on its input, then prints what it saw as "key value" lines.
int stoppedDaemonsChild() {
  int argc = 1;
  char name[] = "calendar-child";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  std::string error;
  if (!test::EdsTestCalendar::add("BEGIN:VEVENT\r\nUID:stopped\r\nSUMMARY:Review\r\nDTSTART:20310727T100000Z\r\n"
                                  "DTEND:20310727T110000Z\r\nLOCATION:https://zoom.us/j/7\r\nEND:VEVENT\r\n",
                                  &error)) {
    report("error", "the event was not added: " + error);
    return 1;
  }
  test::FakeDetectionClock clock(kMeetingStart - 600);
  test::FakeRepeatingTimers timers;
  test::FakeCalendarAccess access;
  access.recordConsent();
  test::FakeAudioInputProbe probe;
  EdsCalendarStore hung(kShortTimeOut);
  auto quitting = std::make_unique<EdsCalendarStore>(60s);  // a time-out that never ends the test
  auto unread = std::make_unique<EdsCalendarStore>(kShortTimeOut);
  auto unreadQuitting = std::make_unique<EdsCalendarStore>(60s);
  MeetingDetection detection({}, {clock, timers, hung, access, probe, ProcessTable("/nonexistent"), ::getpid()});
  // The daemons start with the first read, which may take longer than the short time-out.
  const auto warm = readInto(*quitting);
  if (!test::waitUntil([&] { return *warm != 0; }, 60s) || *warm != 2) {
    report("error", "the store did not read before the stop");
    return 1;
  }
  detection.start();
  if (!test::waitUntil([&] { return !detection.readInFlight(); }, 30s) || detection.lastEvents().size() != 1) {
    report("error", "the detection did not read before the stop");
    return 1;
  }
  if (!settled(hung, detection)) {
    report("error", "the store kept announcing changes before the stop");
    return 1;
  }
  report("ready", "");
  std::string line;
  if (!std::getline(std::cin, line) || line != "stopped") return 1;

  test::LogCapture log;
  {
    StallWatch stalls;
    QElapsedTimer elapsed;
    elapsed.start();
    detection.refresh();
    detection.checkMicrophone();
    report("pass-ms", elapsed.elapsed());
    test::waitUntil([&] { return !detection.readInFlight(); }, 30s);
    report("read-ended-ms", elapsed.elapsed());
    report("longest-stall-ms", stalls.longest());
  }
  report("kept-events", static_cast<long long>(detection.lastEvents().size()));
  report("logged-time-out", log.contains("calendar store did not answer within 1500 ms") ? "yes" : "no");
  report("logged-failure", log.contains("calendar read failed; keeping 1 events") ? "yes" : "no");

  // A store whose first read meets the hung daemons ends it at its time-out too.
  QElapsedTimer elapsed;
  elapsed.start();
  const auto first = readInto(*unread);
  test::waitUntil([&] { return *first != 0; }, 30s);
  report("first-read-ended-ms", elapsed.elapsed());
  report("first-read-answer", answerText(*first));

  // Quitting while a read waits on the hung daemons, far from its time-out.
  for (auto* store : {&quitting, &unreadQuitting}) {
    const std::string which = store == &quitting ? "open" : "unread";
    const auto waiting = readInto(**store);
    test::waitUntil([] { return false; }, 300ms);
    elapsed.restart();
    store->reset();
    report(which + "-quit-ms", elapsed.elapsed());
    report(which + "-quit-answer", answerText(*waiting));
  }
  report("done", "");
  return 0;
}

// The service files of the calendar store, started with folders of their own.
std::vector<std::pair<std::string, std::string>> calendarServices(const std::filesystem::path& home) {
  std::vector<std::pair<std::string, std::string>> services;
  for (const char* name : kServices) {
    std::ifstream in(kServiceFolder / (std::string(name) + ".service"));
    std::string text;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("SystemdService=", 0) == 0) continue;
      if (line.rfind("Exec=", 0) == 0) {
        line = "Exec=/usr/bin/env GSETTINGS_BACKEND=memory XDG_CONFIG_HOME=" + (home / "config").string() +
               " XDG_DATA_HOME=" + (home / "data").string() + " XDG_CACHE_HOME=" + (home / "cache").string() + " " +
               line.substr(5);
      }
      text += line + "\n";
    }
    if (!text.empty()) services.emplace_back(std::string(name) + ".service", text);
  }
  return services;
}

// Every process on `bus` but ours and `child`: the calendar store's daemons and their helpers.
std::vector<pid_t> daemonsOn(const std::string& address, pid_t child) {
  std::vector<pid_t> pids;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("stopped-eds"));
    for (const QString& name : bus.interface()->registeredServiceNames().value()) {
      if (!name.startsWith(u':')) continue;
      const auto pid = static_cast<pid_t>(bus.interface()->servicePid(name).value());
      if (pid > 1 && pid != ::getpid() && pid != child && std::find(pids.begin(), pids.end(), pid) == pids.end()) {
        pids.push_back(pid);
      }
    }
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("stopped-eds"));
  return pids;
}

// Stops processes; lets them go on and ends them when it goes.
class Stopped {
 public:
  explicit Stopped(std::vector<pid_t> pids) : pids_(std::move(pids)) {
    for (const pid_t pid : pids_) ::kill(pid, SIGSTOP);
  }
  ~Stopped() {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGCONT);
      ::kill(pid, SIGTERM);
    }
  }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  std::vector<pid_t> pids_;
};

TEST(CalendarStoreOnStoppedDaemons, PassesReturnAtOnceReadsEndAtTheirTimeOutAndQuitIsQuick) {
  WELM_REQUIRE_SERVICE(EdsCalendarReader::schemasInstalled() &&
                           std::filesystem::exists(kServiceFolder / (std::string(kServices[0]) + ".service")),
                       "the calendar store is not installed");
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const auto bus = test::PrivateBus::start(calendarServices(home.path().toStdString()));
  WELM_REQUIRE_SERVICE(bus != nullptr, "no dbus-daemon to start a bus");
  auto child = test::ChildProcess::start(
      [] {
        std::vector<std::string> argv{"/proc/self/exe"};
        for (std::string& arg : test::childModeArguments("calendar_on_stopped_daemons", {})) argv.push_back(arg);
        return argv;
      }(),
      {{"DBUS_SESSION_BUS_ADDRESS", bus->address()}, {"GSETTINGS_BACKEND", "memory"}});
  ASSERT_TRUE(child);
  const auto ready = child->readLine(90s);
  ASSERT_TRUE(ready && ready->rfind("ready", 0) == 0) << ready.value_or("(no answer)");

  std::map<std::string, std::string> seen;
  {
    const Stopped daemons(daemonsOn(bus->address(), child->pid()));
    ASSERT_TRUE(child->write("stopped\n"));
    while (auto line = child->readLine(60s)) {
      const auto space = line->find(' ');
      seen[line->substr(0, space)] = space == std::string::npos ? "" : line->substr(space + 1);
      if (line->rfind("done", 0) == 0) break;
    }
    // The whole child quits while the daemons are still stopped.
    EXPECT_EQ(child->wait(5s), 0);
  }
  const auto number = [&](const std::string& key) { return seen.count(key) ? std::stoll(seen[key]) : -1; };
  ASSERT_TRUE(seen.count("done")) << "error: " << seen["error"];

  // The passes only ask; the main thread keeps turning while the read hangs. A pass or a stall
  // that waited on the read would last its time-out (1.5 s at least); below a second leaves room
  // for a busy machine's scheduling.
  EXPECT_LT(number("pass-ms"), 1000);
  EXPECT_LT(number("longest-stall-ms"), 1000);
  // The read ends at the store's time-out (one for the whole read, not one per calendar; not the
  // detector's 20 s), and changes nothing.
  EXPECT_GE(number("read-ended-ms"), 1500);
  EXPECT_LT(number("read-ended-ms"), 2700);
  EXPECT_EQ(number("kept-events"), 1);
  EXPECT_EQ(seen["logged-time-out"], "yes");
  EXPECT_EQ(seen["logged-failure"], "yes");
  EXPECT_GE(number("first-read-ended-ms"), 1500);
  EXPECT_LT(number("first-read-ended-ms"), 2700);
  EXPECT_EQ(seen["first-read-answer"], "none");
  // Quitting cancels what waits: well within 2 s although the reads' time-outs are a minute.
  for (const char* which : {"open", "unread"}) {
    SCOPED_TRACE(which);
    EXPECT_GE(number(std::string(which) + "-quit-ms"), 0);
    EXPECT_LT(number(std::string(which) + "-quit-ms"), 2000);
    EXPECT_EQ(seen[std::string(which) + "-quit-answer"], "none");
  }
}

}  // namespace
}  // namespace welm

WELM_CHILD_MODE(calendar_on_stopped_daemons) {
  (void)args;
  return welm::stoppedDaemonsChild();
}
