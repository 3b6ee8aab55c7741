/*
 * Keeps one token as UTF-8 bytes in an ordered list of secret stores. load() and save() walk the
 * list in the same order and stop at the first store that succeeds, whereas remove() and
 * interrupt() go through the whole list, since save() may have written to any store in it.
 */
#include "API/KeychainTokenStore.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include "Platform/LibsecretStore.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "co.quorvanelab.kvz.Keychain")

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() returns a lazy proxy, and converting it to QString is what runs the decoder, so the
  // explicit type must stay for hasError() to mean anything. Stateless makes a sequence cut off at
  // the end an error.
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

std::shared_ptr<KeychainTokenStore> KeychainTokenStore::standard() {
  return std::make_shared<KeychainTokenStore>(
      std::vector<std::shared_ptr<SecretStore>>{std::make_shared<LibsecretStore>(QStringLiteral("Welm sign-in"))});
}

KeychainTokenStore::KeychainTokenStore(std::vector<std::shared_ptr<SecretStore>> variants)
    : variants_(std::move(variants)) {}

SecretStore::Item KeychainTokenStore::item() {
  return {QString::fromLatin1(kService), QString::fromLatin1(kAccount)};
}

std::optional<QString> KeychainTokenStore::load() const {
  for (const auto& variant : variants_) {
    const SecretStore::Lookup found = variant->lookup(item());
    // A store that fails and one that lacks the item are passed over alike, as is one whose bytes
    // do not decode.
    if (found.outcome != SecretStore::Outcome::ok) continue;
    if (auto text = decodeUtf8(found.data)) return text;
  }
  return std::nullopt;
}

bool KeychainTokenStore::save(const QString& token) const {
  const QByteArray bytes = token.toUtf8();
  for (const auto& variant : variants_) {
    const SecretStore::Result result = variant->store(item(), bytes);
    if (result.ok) return true;
    qCCritical(lcKeychain, "secret store save failed (%s): %s", qUtf8Printable(variant->name()),
               qUtf8Printable(result.detail));
  }
  return false;
}

void KeychainTokenStore::remove() const {
  for (const auto& variant : variants_) variant->remove(item());
}

void KeychainTokenStore::interrupt() const {
  for (const auto& variant : variants_) variant->interrupt();
}

}  // namespace welm
