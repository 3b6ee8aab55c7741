/*
 * Plays the login manager's sleep interface on a private bus from a child process. start() brings
 * up the bus, then the child, and returns once the child prints "ready". After that the test sends
 * "sleep" and "wake" lines through the child's input, and next() reads back its reports of locks
 * taken, locks released and signals sent. The destructor closes the input, which ends the child,
 * and then stops the bus.
 */
#include "FakeLoginManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>
#include <gtest/gtest.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "ChildMode.h"

namespace welm::test {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Output to a pipe is buffered in blocks, so without the flush the parent would wait for a line
  // still held here.
  std::fflush(stdout);
}

// The Manager object: Inhibit hands out the write end of a pipe and reports when every copy of it
// is closed.
class FakeManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, fd = fds[0]] {
      char byte;
      // End of file, a read of 0, comes when the last write end is closed; a byte written into the
      // pipe is consumed and is no release.
      if (::read(fd, &byte, 1) > 0) return;
      notifier->setEnabled(false);
      // The notifier is still delivering its signal here, so its deletion waits for the event
      // loop.
      notifier->deleteLater();
      ::close(fd);
      say("released");
    });
    say("inhibit " + what.toStdString() + " " + mode.toStdString());
    // The wrapper holds its own duplicate, so the original is closed below; a copy left open in
    // this process would hold back the end of file.
    QDBusUnixFileDescriptor handed(fds[1]);  // a duplicate goes out with the reply
    ::close(fds[1]);
    return handed;
  }
};

}  // namespace

int fakeLoginManagerMain(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  // QCoreApplication keeps references to argc and argv, so they must live as long as app.
  int argc = 1;
  char name[] = "fake-login-manager";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(args[0]), QStringLiteral("fake-login1"));
  FakeManager manager;
  // The object is registered before the service name, so a client that sees the name finds the
  // object in place.
  if (!bus.isConnected() || !bus.registerObject(kPath, &manager, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
    say("failed");
    return 1;
  }
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // One read may carry several commands or part of one: "sleep\nwa" runs sleep and keeps "wa"
    // until the rest arrives.
    for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
      const std::string command = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (command == "sleep" || command == "wake") {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("PrepareForSleep"));
        signal << (command == "sleep");
        bus.send(signal);
        say("sent " + command);
      }
    }
  });
  say("ready");
  return QCoreApplication::exec();
}

std::unique_ptr<FakeLoginManager> FakeLoginManager::start(const std::string& childMode) {
  std::unique_ptr<FakeLoginManager> fake(new FakeLoginManager);
  fake->bus_ = PrivateBus::start();
  if (!fake->bus_) return nullptr;
  std::vector<std::string> argv{"/proc/self/exe"};
  for (const auto& a : childModeArguments(childMode, {fake->bus_->address()})) argv.push_back(a);
  auto child = ChildProcess::start(argv);
  if (!child) return nullptr;
  fake->fake_.emplace(std::move(*child));
  // "failed", end of output and the time-out all count as no start.
  if (fake->fake_->readLine(std::chrono::seconds(30)) != "ready") return nullptr;
  return fake;
}

FakeLoginManager::~FakeLoginManager() {
  if (fake_) {
    EXPECT_EQ(fake_->endByClosingInput(), 0) << "the fake login manager failed";
  }
  fake_.reset();
  bus_.reset();  // kills the bus
}

void FakeLoginManager::prepareForSleep(bool start) { fake_->write(start ? "sleep\n" : "wake\n"); }

std::optional<std::string> FakeLoginManager::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Short turns alternate between this process's event loop and the child's output, so D-Bus work
  // here goes on while the test waits.
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (auto line = fake_->readLine(std::chrono::milliseconds(10))) return line;
  }
  return std::nullopt;
}

}  // namespace welm::test

#include "FakeLoginManager.moc"
