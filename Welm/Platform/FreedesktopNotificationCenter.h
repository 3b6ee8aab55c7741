#pragma once
// Notifications through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Categories are our own table of actions; the server's ids map back to our
// category and user info. Servers broadcast ActionInvoked to every client, so a response counts
// only when it comes from the name's current owner and names an id that this very server gave us:
// another client's click, a forged signal or a restarted server reusing an old id drive nothing.
//
// Main thread. The bus is injected so tests can run a fake server.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>

#include <chrono>
#include <cstddef>
#include <deque>

#include "Platform/NotificationCenter.h"

namespace welm {

// The app's desktop file name without ".desktop": the app id, which its autostart entry carries
// too, so the server can show our name and icon.
QString appDesktopEntryName();

class FreedesktopNotificationCenter final : public NotificationCenter {
  Q_OBJECT

 public:
  struct Options {
    QString appName = QStringLiteral("Welm");
    QString appIcon = appDesktopEntryName();  // a theme name or a file; the application passes its file
    QString desktopEntry = appDesktopEntryName();  // the "desktop-entry" hint; empty sends none
    std::size_t capacity = 256;  // notifications remembered for their responses
    std::chrono::milliseconds callTimeout{10000};
  };

  FreedesktopNotificationCenter(QDBusConnection bus, Options options, QObject* parent = nullptr);
  explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr)
      : FreedesktopNotificationCenter(std::move(bus), Options{}, parent) {}
  ~FreedesktopNotificationCenter() override;

  void registerCategories(QList<NotificationCategory> categories) override;
  QCoro::Task<std::optional<NotificationError>> post(NotificationRequest request) override;
  QCoro::Task<Authorization> authorization() override;
  void withdraw(const QString& identifier) override;
  void withdrawAll() override;

  // Notifications whose response is still awaited. For tests.
  std::size_t rememberedCount() const { return order_.size(); }

 private slots:
  void onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
  void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);

 private:
  struct Entry {
    QString identifier;
    QString category;
    QVariantMap userInfo;
    QString server;  // unique bus name of the server that numbered it
  };

  QStringList actionsFor(const QString& category) const;
  uint idOnScreen(const QString& identifier, const QString& server) const;
  void remember(uint id, Entry entry);
  void forget(uint id);
  // Asks the server that numbered it to close the notification; does not wait for an answer.
  void close(uint id, const QString& server);
  QCoro::Task<QDBusMessage> call(QDBusMessage message);

  QDBusConnection bus_;
  Options options_;
  bool watching_ = false;
  QList<NotificationCategory> categories_;
  QHash<uint, Entry> entries_;
  std::deque<uint> order_;  // oldest first, for the cap
};

}  // namespace welm
