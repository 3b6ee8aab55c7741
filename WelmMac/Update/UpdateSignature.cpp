/*
 * Checks a file against a detached Ed25519 signature, with signature and key given as base64 text.
 * Both entry points load the key the same way, so an unusable one gives the same UpdateError in
 * either; verify() returns normally only when OpenSSL accepts the signature.
 */
#include "Update/UpdateSignature.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <openssl/evp.h>

#include "Update/UpdateError.h"

namespace welm::update_signature {

namespace {

std::optional<QByteArray> decodeBase64(const std::string& text) {
  // Without the abort option Qt skips invalid characters, and damaged text would still decode to
  // something.
  const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return *result;
}

using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PublicKey loadKey(const std::string& publicKeyBase64) {
  const auto raw = decodeBase64(publicKeyBase64);
  // A raw Ed25519 public key is exactly 32 bytes, which is 44 characters of padded base64.
  if (!raw || raw->size() != 32) throw UpdateError("the built-in update key is not usable");
  PublicKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw->constData()),
                                            static_cast<std::size_t>(raw->size())),
                EVP_PKEY_free);
  if (!key) throw UpdateError("the built-in update key is not usable");
  return key;
}

}  // namespace

// The loaded key is dropped at once; the result is whether this throws.
void requireUsableKey(const std::string& publicKeyBase64) { loadKey(publicKeyBase64); }

void verify(const std::filesystem::path& file, const std::string& signatureBase64,
            const std::string& publicKeyBase64) {
  PublicKey key = loadKey(publicKeyBase64);
  const auto signature = decodeBase64(signatureBase64);
  if (!signature || signature->size() != 64) throw UpdateError("the update's signature is malformed");
  // Ed25519 signs the whole message at once; the archive's size is capped by the feed's length.
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw UpdateError("cannot read " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 has its hash built in, so the digest argument must be null. Only 1 means a match: 0
  // and negative values are failures, hence the comparison with 1.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                       static_cast<std::size_t>(signature->size()), bytes.data(), bytes.size()) != 1) {
    throw UpdateError("the update's signature does not match");
  }
}

}  // namespace welm::update_signature
