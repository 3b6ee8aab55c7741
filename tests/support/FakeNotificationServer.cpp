/*
 * Runs a notification server in a child process and drives it from the test through the child's
 * standard input and output. The child owns the D-Bus name, prints a line for each Notify and
 * CloseNotification, and turns command lines into signals or new capabilities. The test side waits
 * for the "ready" line, then reads through next(), which nextNotify() and nextClose() filter by
 * prefix. A command waits for its "sent" line; what arrives before it is kept in held_, which
 * next() empties first, so no line is lost or reordered.
 */
#include "FakeNotificationServer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "ChildMode.h"

namespace welm::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Output to a pipe is buffered in blocks, so without the flush the test would wait for a line
  // that is still in this process.
  std::fflush(stdout);
}

QStringList splitCapabilities(const std::string& text) {
  // Skipping empty parts makes empty text an empty list instead of a list with one empty
  // capability.
  return QString::fromStdString(text).split(',', Qt::SkipEmptyParts);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
  return out;
}

// Qt exports the public slots under the interface named in Q_CLASSINFO, so their names and
// parameter types are the D-Bus methods that clients call. Changing a parameter type changes the
// signature.
class FakeServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit FakeServer(QDBusConnection bus) : bus_(std::move(bus)) {}
  QStringList capabilities;

  void emitSignal(const QString& name, const QVariantList& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal.setArguments(arguments);
    bus_.send(signal);
  }

 public slots:
  QStringList GetCapabilities() { return capabilities; }

  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
    // A replaced notification keeps its id and uses up no new one: calls with replacesId 0, 1, 0
    // return 1, 1, 2. Whether the replaced id was ever given out is not checked.
    const uint id = replacesId != 0 ? replacesId : nextId_++;
    // Compact JSON escapes line breaks in the texts, so a notification stays one line of output
    // whatever its body holds. qint64 holds every uint id exactly.
    QJsonObject line{{"id", qint64(id)},
                     {"replaces", qint64(replacesId)},
                     {"app", appName},
                     {"icon", icon},
                     {"summary", summary},
                     {"body", body},
                     {"actions", QJsonArray::fromStringList(actions)},
                     {"hints", QJsonObject::fromVariantMap(hints)},
                     {"timeout", timeout}};
    say("notify " + QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString());
    return id;
  }

  void CloseNotification(uint id) {
    say("close " + std::to_string(id));
    // The u suffix sends the reason as an unsigned integer, like the id; a plain 3 would go out as
    // a signed one and change the signal's signature.
    emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
  }

  // Qt sends the non-const reference parameters as further output values after the returned name,
  // so the reply carries four strings.
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("welm-test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
  }

 private:
  QDBusConnection bus_;
  uint nextId_ = 1;
};

// Words are split at white space, so an action key or a capability list must not contain any. The
// "sent" line comes after the change or signal, and an unknown verb prints nothing.
void runCommand(FakeServer& server, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "caps") {
    std::string list;
    words >> list;
    server.capabilities = splitCapabilities(list);
    say("sent caps");
  } else if (verb == "invoke") {
    uint id = 0;
    std::string key;
    words >> id >> key;
    server.emitSignal(QStringLiteral("ActionInvoked"), {id, QString::fromStdString(key)});
    say("sent invoke");
  } else if (verb == "close") {
    uint id = 0, reason = 0;
    words >> id >> reason;
    server.emitSignal(QStringLiteral("NotificationClosed"), {id, reason});
    say("sent close");
  }
}

}  // namespace

int fakeNotificationServerMain(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  // QCoreApplication keeps references to argc and argv, so both are declared before it and outlive
  // it.
  int argc = 1;
  char name[] = "fake-notification-server";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(args[0]), QStringLiteral("fake-notifications"));
  FakeServer server(bus);
  server.capabilities = splitCapabilities(args.size() > 1 ? args[1] : "");
  // Never queue for the name: a test that found it taken must fail, not wait behind another.
  if (!bus.isConnected() || !bus.registerObject(kPath, &server, QDBusConnection::ExportAllSlots) ||
      bus.interface()
              ->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                QDBusConnectionInterface::DontAllowReplacement)
              .value() != QDBusConnectionInterface::ServiceRegistered) {
    // This is not a "ready" line, so launch() gives up at once instead of waiting for its
    // time-out.
    say("failed");
    return 1;
  }
  // Reading through a notifier keeps the event loop free to answer D-Bus calls between commands.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input and a read error both leave the event loop with exit code 0, which stop()
    // expects.
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    // A read may end inside a line or bring several. After "caps body\nclo" the first command runs
    // and "clo" waits for the next read.
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
      const std::string command = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      runCommand(server, command);
    }
  });
  say("ready " + bus.baseService().toStdString());
  return QCoreApplication::exec();
}

std::string FakeNotificationServer::sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr ? address : "";
}

std::unique_ptr<FakeNotificationServer> FakeNotificationServer::start(const std::string& childMode,
                                                                      std::vector<std::string> capabilities,
                                                                      std::string busAddress) {
  if (busAddress.empty()) return nullptr;
  // The constructor is private, so std::make_unique cannot be used.
  std::unique_ptr<FakeNotificationServer> fake(new FakeNotificationServer);
  fake->childMode_ = childMode;
  fake->address_ = std::move(busAddress);
  fake->capabilities_ = std::move(capabilities);
  if (!fake->launch()) return nullptr;
  return fake;
}

bool FakeNotificationServer::launch() {
  // Starts the running test binary again, this time in its child mode.
  std::vector<std::string> argv{"/proc/self/exe"};
  for (const auto& a : childModeArguments(childMode_, {address_, joined(capabilities_)})) argv.push_back(a);
  auto child = ChildProcess::start(argv);
  if (!child) return false;
  fake_.emplace(std::move(*child));
  const auto ready = fake_->readLine(std::chrono::seconds(30));
  // A time-out, an ended child and a "failed" line all end here. Clearing fake_ keeps the
  // destructor from checking the exit code of a server that never came up.
  if (!ready || ready->rfind("ready ", 0) != 0) {
    fake_.reset();
    return false;
  }
  // Cuts off "ready ", six characters: "ready :1.7" gives ":1.7".
  uniqueName_ = ready->substr(6);
  return true;
}

void FakeNotificationServer::stop() {
  // Lines of the server being stopped must not be taken for lines of the next one.
  held_.clear();
  if (!fake_) return;
  // A bad exit code marks the running test as failed but lets it go on, so this also works from
  // the destructor.
  EXPECT_EQ(fake_->endByClosingInput(), 0) << "the fake notification server failed";
  fake_.reset();
}

FakeNotificationServer::~FakeNotificationServer() { stop(); }

bool FakeNotificationServer::restart() {
  // The old server has to be gone first: the name is neither queued for nor taken over, so a
  // second server would fail beside it.
  stop();
  return launch();
}

bool FakeNotificationServer::command(const std::string& line, const std::string& confirmation) {
  if (!fake_ || !fake_->write(line + "\n")) return false;
  // Lines printed before the confirmation stay for next().
  std::deque<std::string> earlier;
  bool confirmed = false;
  for (auto got = next(); got; got = next()) {
    if (*got == confirmation) {
      confirmed = true;
      break;
    }
    earlier.push_back(*got);
  }
  // next() may have taken these lines from held_ itself, so they go back in front of what is left
  // there. With A held and B printed before the confirmation, held_ ends as A, B. This also
  // happens when the wait times out.
  held_.insert(held_.begin(), earlier.begin(), earlier.end());
  return confirmed;
}

void FakeNotificationServer::setCapabilities(const std::vector<std::string>& capabilities) {
  // Kept on this side as well, so that restart() launches the new server with the latest list.
  capabilities_ = capabilities;
  command("caps " + joined(capabilities), "sent caps");
}

bool FakeNotificationServer::invokeAction(uint id, const std::string& key) {
  return command("invoke " + std::to_string(id) + " " + key, "sent invoke");
}

bool FakeNotificationServer::closeNotification(uint id, uint reason) {
  return command("close " + std::to_string(id) + " " + std::to_string(reason), "sent close");
}

std::optional<std::string> FakeNotificationServer::next(std::chrono::milliseconds timeout) {
  if (!held_.empty()) {
    std::string line = held_.front();
    held_.pop_front();
    return line;
  }
  if (!fake_) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Short turns alternate between the event loop and the pipe, because the code under test may
    // need the loop to send its calls and receive replies and signals.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (auto line = fake_->readLine(std::chrono::milliseconds(10))) return line;
  }
  return std::nullopt;
}

std::optional<std::string> FakeNotificationServer::nextAfter(const std::string& prefix, std::chrono::milliseconds timeout) {
  // One deadline covers all skipped lines, so a stream of other lines cannot prolong the wait.
  // Skipped lines are gone for good: nextClose() drops a Notify printed before the close, so ask
  // for events in the order they happen.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto line = next(left);
    if (!line) return std::nullopt;
    if (line->rfind(prefix, 0) == 0) return line->substr(prefix.size());
  }
}

std::optional<FakeNotificationServer::Notify> FakeNotificationServer::nextNotify(std::chrono::milliseconds timeout) {
  const auto line = nextAfter("notify ", timeout);
  if (!line) return std::nullopt;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
  Notify notify;
  notify.id = static_cast<uint>(json.value("id").toInteger());
  notify.replacesId = static_cast<uint>(json.value("replaces").toInteger());
  notify.appName = json.value("app").toString();
  notify.icon = json.value("icon").toString();
  notify.summary = json.value("summary").toString();
  notify.body = json.value("body").toString();
  for (const auto& action : json.value("actions").toArray()) notify.actions << action.toString();
  // The hints have been through JSON, so they come back in the types JSON has, not in their D-Bus
  // types.
  notify.hints = json.value("hints").toObject().toVariantMap();
  notify.timeout = json.value("timeout").toInt();
  return notify;
}

std::optional<uint> FakeNotificationServer::nextClose(std::chrono::milliseconds timeout) {
  const auto line = nextAfter("close ", timeout);
  if (!line) return std::nullopt;
  // "close 12" arrives here as "12". The confirmation "sent close" does not begin with the prefix
  // and is skipped.
  return static_cast<uint>(std::stoul(*line));
}

}  // namespace welm::test

#include "FakeNotificationServer.moc"
