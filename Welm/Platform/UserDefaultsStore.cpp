/*
 * Stores the core's byte strings as QByteArray values in one preferences suite, converting keys
 * from UTF-8 on the way in. Lengths are passed along in both directions, so zero bytes inside a
 * value survive.
 */
#include "Platform/UserDefaultsStore.h"

#include <QByteArray>
#include <QString>

namespace welm {

namespace {

QString keyText(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

UserDefaultsStore::UserDefaultsStore(UserDefaults suite) : suite_(std::move(suite)) {}

std::unique_ptr<UserDefaultsStore> UserDefaultsStore::sharedDefaults() {
  return std::make_unique<UserDefaultsStore>(UserDefaults::groupSuite());
}

std::optional<std::string> UserDefaultsStore::data(std::string_view key) const {
  const QVariant value = suite_.value(keyText(key));
  // A text saved under the same key gives nullopt, not its bytes; an empty byte array is a value
  // and gives an empty string.
  if (!value.isValid() || value.typeId() != QMetaType::QByteArray) return std::nullopt;
  const QByteArray bytes = value.toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void UserDefaultsStore::setData(std::string_view key, std::string_view bytes) {
  suite_.setValue(keyText(key), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace welm
