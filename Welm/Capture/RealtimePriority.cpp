/*
 * Asks RealtimeKit over D-Bus to put one thread under real-time scheduling. A request reads two
 * limits from the service, fits the process's RLIMIT_RTTIME to one of them, and then asks for the
 * thread with a priority held to the other. That order matters because the service refuses a
 * process without a bounded RLIMIT_RTTIME.
 */
#include "Capture/RealtimePriority.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QVariant>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcRealtime, "co.quorvanelab.kvz.RealtimePriority")

namespace welm {

namespace {

const char* const kService = "org.freedesktop.RealtimeKit1";
const char* const kPath = "/org/freedesktop/RealtimeKit1";
constexpr int kTimeoutMs = 1000;

std::atomic<bool> fallbackSaid{false};

void sayFallback(const char* what, const QString& why) {
  // exchange() returns the earlier value, so when several threads fail at once just one of them
  // logs.
  if (!fallbackSaid.exchange(true))
    qCDebug(lcRealtime, "%s runs without real-time priority: %s", what, qPrintable(why));
}

}  // namespace

RealtimePriority::RealtimePriority(QDBusConnection bus) : bus_(std::move(bus)) {}

void RealtimePriority::requestFromSystemBus(pid_t threadId, const char* what) {
  // Without an application object Qt's bus connections are not safe to make.
  if (QCoreApplication::instance() == nullptr) return;
  RealtimePriority(QDBusConnection::systemBus()).request(threadId, what);
}

pid_t RealtimePriority::currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool RealtimePriority::request(pid_t threadId, const char* what) {
  // A negative id would turn into a huge number in the unsigned cast below.
  if (threadId <= 0) return false;
  if (!bus_.isConnected()) {
    sayFallback(what, QStringLiteral("no system bus"));
    return false;
  }
  // Reads one numeric property of the service; an error reply, a timeout or a value that is not a
  // number gives nullopt.
  const auto property = [this](const char* name) -> std::optional<qlonglong> {
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString::fromLatin1(kService) << QString::fromLatin1(name);
    const QDBusMessage reply = bus_.call(get, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    bool ok = false;
    const qlonglong value = reply.arguments().first().value<QDBusVariant>().variant().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
  };
  const auto maxPriority = property("MaxRealtimePriority");
  const auto maxRtTime = property("RTTimeUSecMax");
  if (!maxPriority || !maxRtTime || *maxPriority < 1 || *maxRtTime < 1) {
    sayFallback(what, QStringLiteral("RealtimeKit does not answer"));
    return false;
  }
  // RealtimeKit serves only a process whose real-time CPU time is bounded, at most by its limit.
  rlimit limit{};
  if (::getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  const auto wanted = static_cast<rlim_t>(*maxRtTime);
  // Only ever lowered, since an unprivileged process cannot raise its hard limit again. With a
  // service limit of 200000, an infinite hard limit becomes 200000, while one of 100000 stays.
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted) limit.rlim_max = wanted;
  // setrlimit() rejects a soft limit above the hard one.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) {
    sayFallback(what, QStringLiteral("the real-time CPU limit could not be set"));
    return false;
  }
  // A service maximum of 20 gives 10, a maximum of 5 gives 5.
  const auto priority = static_cast<quint32>(std::min<qlonglong>(*maxPriority, kPriority));
  QDBusMessage make = QDBusMessage::createMethodCall(kService, kPath, kService, "MakeThreadRealtime");
  // D-Bus matches arguments by exact type, so the casts to 64 and 32 unsigned bits are part of the
  // call.
  make << static_cast<quint64>(threadId) << priority;
  const QDBusMessage reply = bus_.call(make, QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    sayFallback(what, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
    return false;
  }
  qCInfo(lcRealtime, "%s runs with real-time priority %u", what, priority);
  return true;
}

}  // namespace welm
