#pragma once
// Follows the desktop's light/dark preference and its animation setting through the settings
// portal and writes them into the design system's appearance. Main thread; never blocks: the
// reads are asynchronous and the change signal is followed through the portal's service name.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <optional>

namespace welm {

class WelmAppearance;

class SettingsPortalAppearance : public QObject {
  Q_OBJECT

 public:
  SettingsPortalAppearance(QDBusConnection bus, WelmAppearance& appearance, QObject* parent = nullptr);

  // Subscribes to SettingChanged and asks for the current values. Until (or unless) the portal
  // answers, the appearance follows the desktop palette's lightness and motion is not reduced.
  void start();

  // org.freedesktop.appearance color-scheme: 1 dark, 2 light, anything else no preference.
  static std::optional<bool> darkFromColorScheme(const QVariant& value);

 signals:
  // After each value from the portal has been applied (tests wait on it).
  void applied();

 private slots:
  void onSettingChanged(const QDBusMessage& message);

 private:
  void read(const QString& nameSpace, const QString& key);
  void apply(const QString& nameSpace, const QString& key, const QVariant& value);

  QDBusConnection bus_;
  QPointer<WelmAppearance> appearance_;
};

}  // namespace welm
