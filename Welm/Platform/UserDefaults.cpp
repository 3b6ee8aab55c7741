/*
 * Reads and writes preferences through a QSettings object that lives for one call, so an instance
 * holds nothing but the file's path. The typed readers go through value() and answer nullopt for a
 * missing key as well as for a value of another kind. The writers sync before they return and log
 * a failure instead of reporting it to the caller.
 */
#include "Platform/UserDefaults.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "co.quorvanelab.kvz.UserDefaults")

QString configFile(const QString& name) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Welm/" + name;
}

void syncAndCheck(QSettings& settings, const QString& key) {
  // status() is asked after the sync because setValue() and remove() only change memory; an error
  // in writing the file shows up here.
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    qCWarning(lcDefaults, "could not write the preference %s", qUtf8Printable(key));
  }
}

}  // namespace

UserDefaults UserDefaults::standard() { return UserDefaults(configFile("Welm.conf")); }

UserDefaults UserDefaults::groupSuite() { return UserDefaults(configFile("group.co.quorvanelab.kvz.conf")); }

UserDefaults::UserDefaults(QString filePath) : filePath_(std::move(filePath)) {}

QVariant UserDefaults::value(const QString& key) const {
  const QSettings settings(filePath_, QSettings::IniFormat);
  return settings.value(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const {
  const QVariant found = value(key);
  // INI files keep every value as text; a list or other structure is not a string.
  if (!found.isValid() || found.typeId() != QMetaType::QString) return std::nullopt;
  return found.toString();
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
  // The file gives a saved bool back as text, so the words are matched exactly: "true" is true,
  // while "1" or "True" gives nullopt, as a missing key does. contains() tells those two cases
  // apart.
  const QVariant found = value(key);
  if (!found.isValid()) return std::nullopt;
  if (found.typeId() == QMetaType::Bool) return found.toBool();
  const QString text = found.toString();
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}

bool UserDefaults::contains(const QString& key) const {
  const QSettings settings(filePath_, QSettings::IniFormat);
  return settings.contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& newValue) const {
  QSettings settings(filePath_, QSettings::IniFormat);
  settings.setValue(key, newValue);
  syncAndCheck(settings, key);
}

void UserDefaults::remove(const QString& key) const {
  QSettings settings(filePath_, QSettings::IniFormat);
  settings.remove(key);
  syncAndCheck(settings, key);
}

}  // namespace welm
