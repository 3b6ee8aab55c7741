/*
 * Decodes a base64 signature and key, checks their lengths and hands them as fixed-size arrays to
 * the file check. Each way of failing throws an UpdateError, so a normal return from verify means
 * that the signature matched.
 */
#include "Update/UpdateSignature.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include <QByteArray>
#include <openssl/evp.h>

#include "Update/Ed25519FileCheck.h"
#include "Update/UpdateError.h"

namespace welm::update_signature {

namespace {

// Without the abort option Qt skips characters outside the alphabet, and damaged text would still
// decode to something.
std::optional<QByteArray> decodeBase64(const std::string& text) {
  const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return *result;
}

using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The raw 32 bytes of a usable key.
QByteArray rawKey(const std::string& publicKeyBase64) {
  const auto raw = decodeBase64(publicKeyBase64);
  if (!raw || raw->size() != 32) throw UpdateError("the built-in update key is not usable");
  return *raw;
}

// Goes one step beyond the length check: OpenSSL must also accept the bytes as an Ed25519 key.
PublicKey loadKey(const std::string& publicKeyBase64) {
  const QByteArray raw = rawKey(publicKeyBase64);
  PublicKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw.constData()),
                                            static_cast<std::size_t>(raw.size())),
                EVP_PKEY_free);
  if (!key) throw UpdateError("the built-in update key is not usable");
  return key;
}

}  // namespace

// The key is built only to see whether that throws, and is freed at once. No file is needed.
void requireUsableKey(const std::string& publicKeyBase64) { loadKey(publicKeyBase64); }

void verify(const std::filesystem::path& file, const std::string& signatureBase64,
            const std::string& publicKeyBase64) {
  const QByteArray key = rawKey(publicKeyBase64);
  const auto signature = decodeBase64(signatureBase64);
  // An Ed25519 signature has 64 bytes. This check and the one in rawKey keep the fixed-length
  // copies below within the decoded data.
  if (!signature || signature->size() != 64) throw UpdateError("the update's signature is malformed");
  std::array<unsigned char, 64> signatureBytes{};
  std::array<unsigned char, 32> keyBytes{};
  std::copy_n(reinterpret_cast<const unsigned char*>(signature->constData()), 64, signatureBytes.begin());
  std::copy_n(reinterpret_cast<const unsigned char*>(key.constData()), 32, keyBytes.begin());
  // Read a piece at a time: memory stays flat whatever the archive's size.
  if (!ed25519_file_check::verify(file, signatureBytes, keyBytes)) {
    throw UpdateError("the update's signature does not match");
  }
}

}  // namespace welm::update_signature
