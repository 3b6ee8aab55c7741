/*
 * Starts a private D-Bus daemon in a temporary folder and, if asked, a settings portal on it in a
 * second child process. The portal child answers Read from its stored values and prints a line for
 * each call. A "scheme" line on its standard input changes the color scheme and emits the signal,
 * and closing that input ends it. The test side reads the printed lines through next() and takes
 * everything down in the destructor.
 */
#include "FakeSettingsPortal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QSocketNotifier>
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "AudioSignals.h"
#include "ChildMode.h"

namespace welm::test {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

void say(const std::string& line) {
  // Written and flushed line by line, since output to a pipe would otherwise stay in the buffer
  // while the test waits.
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class FakeSettings : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  FakeSettings(uint scheme, bool animations, bool wrapTwice)
      : scheme_(scheme), animations_(animations), wrapTwice_(wrapTwice) {}

  // Read's return type already adds one variant. With wrapTwice the caller gets a variant holding
  // a variant holding the value, otherwise a variant holding the value.
  QVariant wrapped(const QVariant& value) const {
    return wrapTwice_ ? QVariant::fromValue(QDBusVariant(value)) : value;
  }

  uint scheme_;

 public slots:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    // Printed before the key is looked at, so reads of unknown settings show up too.
    say("read " + nameSpace.toStdString() + " " + key.toStdString());
    if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
      return QDBusVariant(wrapped(QVariant::fromValue(scheme_)));
    }
    if (nameSpace == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations")) {
      return QDBusVariant(wrapped(QVariant::fromValue(animations_)));
    }
    // Once an error reply is sent, Qt ignores the slot's return value, so the empty variant below
    // never reaches the caller.
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
    return {};
  }

 private:
  bool animations_;
  bool wrapTwice_;
};

}  // namespace

int fakeSettingsPortalMain(const std::vector<std::string>& args) {
  if (args.size() < 4) return 2;
  // QCoreApplication refers to these for as long as it lives, so they come before it.
  int argc = 1;
  char name[] = "fake-settings-portal";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(args[0]), QStringLiteral("fake-portal"));
  FakeSettings settings(static_cast<uint>(std::stoul(args[1])), args[2] == "true", args[3] == "wrap");
  if (!bus.isConnected() || !bus.registerObject(kPath, &settings, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    say("failed");
    return 1;
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input or a read error ends the loop with exit code 0, which the destructor of
    // FakeSettingsPortal checks for.
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // Runs each complete line and leaves an unfinished one in pending for the next read.
    for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
      const std::string command = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (command.rfind("scheme ", 0) == 0) {
        // Stored before the signal goes out, so a client that answers the signal with a Read gets
        // the new value.
        settings.scheme_ = static_cast<uint>(std::stoul(command.substr(7)));
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        // The signal carries its value in a single variant, whatever wrapTwice says; that setting
        // affects only Read.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(settings.scheme_)));
        bus.send(signal);
        say("sent " + command);
      }
    }
  });
  say("ready");
  return QCoreApplication::exec();
}

std::unique_ptr<FakeSettingsPortal> FakeSettingsPortal::start(const std::string& childMode, Setup setup) {
  if (!toolAvailable("dbus-daemon")) return nullptr;
  // mkdtemp writes the folder's name over the X's, so this must be an array that can be changed.
  char pattern[] = "/tmp/welm-bus.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return nullptr;
  std::unique_ptr<FakeSettingsPortal> fake(new FakeSettingsPortal);
  // Set before anything else can fail: from here on every early return runs the destructor, which
  // removes the folder.
  fake->folder_ = pattern;
  // With --nofork the daemon stays this process's child and can be ended with it;
  // --print-address=1 puts its address on standard output, where it is read below.
  auto bus = ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                  "--address=unix:path=" + fake->folder_ + "/bus"});
  if (!bus) return nullptr;
  fake->bus_.emplace(std::move(*bus));
  const auto address = fake->bus_->readLine(std::chrono::seconds(30));
  if (!address || address->empty()) return nullptr;
  fake->address_ = *address;
  if (!setup.servePortal) return fake;
  std::vector<std::string> argv{"/proc/self/exe"};
  for (const auto& a : childModeArguments(childMode, {fake->address_, std::to_string(setup.colorScheme),
                                                      setup.animations ? "true" : "false",
                                                      setup.wrapTwice ? "wrap" : "plain"})) {
    argv.push_back(a);
  }
  auto child = ChildProcess::start(argv);
  if (!child) return nullptr;
  fake->fake_.emplace(std::move(*child));
  // An empty optional differs from "ready", so a time-out fails here just as a "failed" line does.
  if (fake->fake_->readLine(std::chrono::seconds(30)) != "ready") return nullptr;
  return fake;
}

FakeSettingsPortal::~FakeSettingsPortal() {
  if (fake_) {
    EXPECT_EQ(fake_->endByClosingInput(), 0) << "the fake settings portal failed";
  }
  // The portal goes before the bus it is connected to, and the folder last because the bus socket
  // is in it. The error code keeps remove_all from throwing out of the destructor.
  fake_.reset();
  bus_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void FakeSettingsPortal::changeColorScheme(unsigned scheme) {
  // Does not wait. After changeColorScheme(1) the fake prints "sent scheme 1", which a test can
  // read with next() to know that the signal was sent.
  if (fake_) fake_->write("scheme " + std::to_string(scheme) + "\n");
}

std::optional<std::string> FakeSettingsPortal::next(std::chrono::milliseconds timeout) {
  if (!fake_) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Lets the code under test handle its D-Bus traffic while the test waits for a line.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (auto line = fake_->readLine(std::chrono::milliseconds(10))) return line;
  }
  return std::nullopt;
}

}  // namespace welm::test

#include "FakeSettingsPortal.moc"
