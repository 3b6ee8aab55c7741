/*
 * Carries two desktop settings from D-Bus into the shared appearance object. Starting sets
 * fallbacks, subscribes to changes, then sends one asynchronous read per setting. Replies, failed
 * reads and change signals all meet in one apply step, which unwraps the value, picks a fallback
 * for unusable ones and signals that it has run.
 */
#include "Design/SettingsPortalAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

#include "Design/WelmAppearance.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcPortal, "co.quorvanelab.kvz.Appearance")

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

// Read answers a variant; older portals wrap the value in a second one.
QVariant unwrap(QVariant value) {
  while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
  // A loop rather than one step, so a plain value, a singly wrapped one and a doubly wrapped one
  // all come out the same.
  return value;
}

}  // namespace

SettingsPortalAppearance::SettingsPortalAppearance(QDBusConnection bus, WelmAppearance& appearance, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), appearance_(&appearance) {}

// An invalid variant, as passed on after a failed read, does not convert and so gives no
// preference, just like 0 or 3.
std::optional<bool> SettingsPortalAppearance::darkFromColorScheme(const QVariant& value) {
  bool ok = false;
  const uint scheme = unwrap(value).toUInt(&ok);
  if (!ok) return std::nullopt;
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

void SettingsPortalAppearance::start() {
  // Fallbacks go in before the bus is checked, so an early return still leaves a defined state.
  appearance_->setDark(appearance_->desktopPaletteIsDark());
  appearance_->setReduceMotion(false);
  if (!bus_.isConnected()) {
    qCInfo(lcPortal, "No session bus; the appearance follows the desktop palette");
    return;
  }
  // Through the service name, so a portal that starts later is still followed.
  if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QDBusMessage)))) {
    qCWarning(lcPortal, "Cannot follow the settings portal's changes: %s", qUtf8Printable(bus_.lastError().message()));
  }
  // Reads follow the subscription, so a change made between the two steps arrives as a signal
  // instead of being missed.
  read(kAppearance, kColorScheme);
  read(kInterfaceSettings, kAnimations);
}

void SettingsPortalAppearance::read(const QString& nameSpace, const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  call << nameSpace << key;
  // Owned by this object, so destroying it also drops a pending call; otherwise the handler frees
  // the watcher. The call gives up after 5000 ms and then finishes with an error.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
      qCInfo(lcPortal, "The settings portal gives no %s: %s", qUtf8Printable(key), qUtf8Printable(reply.error().message()));
      // The empty value makes apply choose the fallback and still emit applied.
      apply(nameSpace, key, QVariant());
      return;
    }
    apply(nameSpace, key, reply.argumentAt<0>().variant());
  });
}

void SettingsPortalAppearance::onSettingChanged(const QDBusMessage& message) {
  // Taken apart here rather than by typed slot arguments, so a malformed signal is just ignored.
  const QVariantList arguments = message.arguments();
  if (arguments.size() < 3) return;
  const QString nameSpace = arguments.at(0).toString();
  const QString key = arguments.at(1).toString();
  const QVariant value = arguments.at(2);
  // The signal covers every portal setting, so other keys are dropped here and cause no applied
  // signal.
  if ((nameSpace == kAppearance && key == kColorScheme) || (nameSpace == kInterfaceSettings && key == kAnimations)) {
    apply(nameSpace, key, value);
  }
}

void SettingsPortalAppearance::apply(const QString& nameSpace, const QString& key, const QVariant& value) {
  // The appearance is not owned, and a reply can arrive after it is gone.
  if (appearance_.isNull()) return;
  if (nameSpace == kAppearance && key == kColorScheme) {
    appearance_->setDark(darkFromColorScheme(value).value_or(appearance_->desktopPaletteIsDark()));
  } else if (nameSpace == kInterfaceSettings && key == kAnimations) {
    const QVariant enabled = unwrap(value);
    // Only a real boolean false reduces motion; a missing value or another type leaves animations
    // on.
    appearance_->setReduceMotion(enabled.metaType() == QMetaType::fromType<bool>() && !enabled.toBool());
  }
  emit applied();
}

}  // namespace welm
