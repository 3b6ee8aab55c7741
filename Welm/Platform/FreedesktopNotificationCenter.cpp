/*
 * Shows desktop notifications by D-Bus calls and turns the server's signals back into app events.
 * A post asks the server for its capabilities, sends Notify, then remembers the returned id
 * together with the server that issued it. That record, kept in entries_ and order_, decides
 * whether a later click or close signal is accepted, which id a repeated post replaces and what a
 * withdrawal closes. The two containers hold the same ids and must change together. Coroutines may
 * resume after the center is destroyed, so they check for that before touching members.
 */
#include "Platform/FreedesktopNotificationCenter.h"

#include <QDBusPendingCall>
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "KVZCore/Shell/AutostartEntry.h"

Q_LOGGING_CATEGORY(lcNotifications, "co.quorvanelab.kvz.Notifications")

namespace welm {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// The freedesktop sound theme's name for a new message; servers play it as their default.
const QString kDefaultSoundName = QStringLiteral("message-new-instant");

QDBusMessage notificationsCall(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// Questions for the bus itself, which can be answered while no notification server is running.
QDBusMessage busCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), method);
}

// Addressed to the server that gave the id: a restarted server's own notification of the same
// number is left alone.
QDBusMessage closeCall(uint id, const QString& server) {
  QDBusMessage message = QDBusMessage::createMethodCall(server, kPath, kInterface, QStringLiteral("CloseNotification"));
  message << id;
  // Closing must not launch a server merely to tell it about a notification it never showed.
  message.setAutoStartService(false);
  return message;
}

constexpr int kQuitCloseTimeoutMs = 500;
// Notify's expire_timeout: the server's own time-out, or none.
constexpr qint32 kServerDefaultTimeout = -1;
constexpr qint32 kNeverExpires = 0;

// An error reply and an invalid message both count as failure; callers read arguments only after
// this check.
bool failed(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

NotificationError::Kind errorKind(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  // No owner and none to start, or the bus itself is gone.
  if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
      name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
      name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
    return NotificationError::Kind::noService;
  // Everything else lands here, including a call that ran into its timeout.
  return NotificationError::Kind::refused;
}

NotificationError postFailure(const QDBusMessage& reply) {
  qCWarning(lcNotifications, "notification failed: %s", qUtf8Printable(reply.errorMessage()));
  return NotificationError{errorKind(reply), reply.errorMessage()};
}

}  // namespace

// Cuts the suffix only when it is there, so "a.desktop" gives "a" and "a" stays "a". The size is
// passed along because the shortened view does not end at a terminator.
QString appDesktopEntryName() {
  std::string_view name = kvz::AutostartEntry::fileName;
  constexpr std::string_view suffix = ".desktop";
  if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus, Options options, QObject* parent)
    : NotificationCenter(parent), bus_(std::move(bus)), options_(std::move(options)) {
  if (!bus_.isConnected()) {
    qCWarning(lcNotifications, "no session bus; notifications cannot be shown");
    // The object stays usable without a bus: watching_ remains false, so the destructor has
    // nothing to disconnect, and call() answers each request with an error.
    return;
  }
  // Naming the service makes QtDBus deliver these signals only from the name's current owner.
  const bool invoked = bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                    SLOT(onActionInvoked(uint, QString, QDBusMessage)));
  const bool closed = bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                   SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
  watching_ = invoked && closed;
  if (!watching_) qCWarning(lcNotifications, "could not follow the notification server's signals");
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() {
  if (!watching_) return;
  bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString, QDBusMessage)));
  bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

// Replaces the whole table. Notifications already shown keep their buttons, and their entries hold
// the category as a string, so nothing points into the old list.
void FreedesktopNotificationCenter::registerCategories(QList<NotificationCategory> categories) {
  categories_ = std::move(categories);
}

// A missing connection becomes an ordinary error reply, so callers handle it with the same
// failed() check as an error from the server.
QCoro::Task<QDBusMessage> FreedesktopNotificationCenter::call(QDBusMessage message) {
  if (!bus_.isConnected())
    co_return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                       QStringLiteral("not connected to the session bus"));
  // Built before the co_await expression: GCC 12 destroys a converted temporary there twice.
  QDBusPendingCall pending = bus_.asyncCall(message, static_cast<int>(options_.callTimeout.count()));
  co_return co_await pending;
}

QCoro::Task<std::optional<NotificationError>> FreedesktopNotificationCenter::post(NotificationRequest request) {
  // Becomes null when the center is destroyed during a co_await. It must be tested after each one,
  // before any member is used.
  QPointer<FreedesktopNotificationCenter> self(this);
  // Asking first also starts an activatable server, and names the server that will number ours.
  const QDBusMessage capabilities = co_await call(notificationsCall(QStringLiteral("GetCapabilities")));
  if (!self) co_return NotificationError{NotificationError::Kind::noService, QStringLiteral("center is gone")};
  if (failed(capabilities)) co_return postFailure(capabilities);
  // An empty reply yields an empty list, hence no markup. With markup, a body of "a < b" must go
  // out as "a &lt; b"; without it, the escape itself would be displayed.
  const bool markup = capabilities.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
  // Looked up after the wait, when the server's bus name is known. A restarted server has another
  // name, so this gives 0 and the notification is posted as new.
  const uint replaces = idOnScreen(request.identifier, capabilities.service());

  QVariantMap hints;
  if (!options_.desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), options_.desktopEntry);
  if (request.defaultSound) hints.insert(QStringLiteral("sound-name"), kDefaultSoundName);
  // The order and C++ types of these arguments form the D-Bus signature, which is why the id is a
  // uint and the timeout a qint32.
  QDBusMessage notify = notificationsCall(QStringLiteral("Notify"));
  // Notification servers read the summary as plain text; only the body may be read as markup.
  notify << options_.appName << replaces << options_.appIcon << request.title
         << (markup ? request.body.toHtmlEscaped() : request.body) << actionsFor(request.category) << hints
         << (request.staysUntilAnswered ? kNeverExpires : kServerDefaultTimeout);
  const QDBusMessage reply = co_await call(notify);
  if (!self) co_return NotificationError{NotificationError::Kind::noService, QStringLiteral("center is gone")};
  if (failed(reply)) co_return postFailure(reply);
  // A missing or non-numeric argument also converts to 0 and is caught by the next check.
  const uint id = reply.arguments().value(0).toUInt();
  if (id == 0) {
    qCWarning(lcNotifications, "notification failed: the server gave no id");
    co_return NotificationError{NotificationError::Kind::refused, QStringLiteral("the server gave no id")};
  }
  // Takes the server from this reply, not from the capabilities: if the server changed between the
  // two calls, this one issued the id.
  remember(id, Entry{request.identifier, request.category, request.userInfo, reply.service()});
  co_return std::nullopt;
}

// A running server is enough; otherwise one the bus can start on demand counts too, since post()
// would start it.
QCoro::Task<NotificationCenter::Authorization> FreedesktopNotificationCenter::authorization() {
  QPointer<FreedesktopNotificationCenter> self(this);
  QDBusMessage hasOwner = busCall(QStringLiteral("NameHasOwner"));
  hasOwner << kService;
  const QDBusMessage owner = co_await call(hasOwner);
  if (!self) co_return Authorization::denied;
  // A failed query is not final: it falls through to the second question, whose failure does deny.
  if (!failed(owner) && owner.arguments().value(0).toBool()) co_return Authorization::authorized;
  const QDBusMessage activatable = co_await call(busCall(QStringLiteral("ListActivatableNames")));
  if (!self) co_return Authorization::denied;
  if (failed(activatable)) {
    qCWarning(lcNotifications, "cannot ask the bus for a notification server: %s",
              qUtf8Printable(activatable.errorMessage()));
    co_return Authorization::denied;
  }
  co_return activatable.arguments().value(0).toStringList().contains(kService) ? Authorization::authorized
                                                                                : Authorization::denied;
}

QStringList FreedesktopNotificationCenter::actionsFor(const QString& category) const {
  // "default" is the click on the notification itself; servers show no button for it.
  QStringList actions{kDefaultAction, QString()};
  // The list is flat, key then label: a category with two actions gives six strings, an unknown
  // one just the default pair.
  for (const NotificationCategory& known : categories_) {
    if (known.identifier != category) continue;
    for (const NotificationAction& action : known.actions) actions << action.identifier << action.title;
  }
  return actions;
}

uint FreedesktopNotificationCenter::idOnScreen(const QString& identifier, const QString& server) const {
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
    if (it->identifier == identifier && it->server == server) return it.key();
  }
  // Notify takes 0 as "replace nothing".
  return 0;
}

void FreedesktopNotificationCenter::remember(uint id, Entry entry) {
  forget(id);  // a replaced notification keeps its id and moves to the back
  entries_.insert(id, std::move(entry));
  // With a capacity of 256, remembering a 257th id drops the oldest; its notification stays on
  // screen, but a click on it is then ignored.
  order_.push_back(id);
  while (order_.size() > options_.capacity) forget(order_.front());
}

void FreedesktopNotificationCenter::forget(uint id) {
  // Returning early for an unknown id also guarantees that the search below finds something;
  // erasing end() would be undefined.
  if (entries_.remove(id) == 0) return;
  order_.erase(std::find(order_.begin(), order_.end(), id));
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message) {
  const auto it = entries_.constFind(id);
  if (it == entries_.cend() || it->server != message.service()) {
    qCDebug(lcNotifications, "ignored an action on notification %u, which is not ours", id);
    return;
  }
  // A copy, because forget() destroys the entry that the iterator points to.
  const Entry entry = *it;
  forget(id);  // one response per notification, even from a server that repeats itself
  // Servers that keep a notification after its action (resident ones, or a list) drop it now.
  close(id, entry.server);
  qCInfo(lcNotifications, "notification %u answered with %s", id, qUtf8Printable(actionKey));
  // Emitted last, so a slot that posts or withdraws finds the tables already updated.
  emit responded(entry.category, entry.userInfo);
}

void FreedesktopNotificationCenter::withdraw(const QString& identifier) {
  // Collected first, since forget() erases from the hash that this loop walks.
  std::vector<std::pair<uint, QString>> matching;
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
    if (it->identifier == identifier) matching.emplace_back(it.key(), it->server);
  }
  for (const auto& [id, server] : matching) {
    forget(id);
    close(id, server);
  }
}

void FreedesktopNotificationCenter::withdrawAll() {
  if (!bus_.isConnected()) return;
  // At quit the event loop that would send queued messages is ending: wait for the answers, each
  // bounded, so the closes reach the server before the connection goes.
  std::vector<QDBusPendingCall> pending;
  // All closes are sent before the first wait, so the server can work on them together.
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
    pending.push_back(bus_.asyncCall(closeCall(it.key(), it->server), kQuitCloseTimeoutMs));
  }
  entries_.clear();
  order_.clear();
  for (QDBusPendingCall& call : pending) call.waitForFinished();
}

void FreedesktopNotificationCenter::close(uint id, const QString& server) {
  if (!bus_.isConnected()) return;
  // Success only means that the message was queued, not that the server closed anything.
  if (!bus_.send(closeCall(id, server))) qCWarning(lcNotifications, "could not ask to close notification %u", id);
}

// Drops notifications that expired or were dismissed, whatever the reason, so a later post with
// the same identifier does not try to replace them. After our own close the id is already
// forgotten and nothing happens.
void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint, const QDBusMessage& message) {
  const auto it = entries_.constFind(id);
  if (it != entries_.cend() && it->server == message.service()) forget(id);
}

}  // namespace welm
