/*
 * Holds the file-based Ed25519 verifier to the answers of OpenSSL's one-piece verification. Fresh
 * keys sign random messages of several sizes, and each message goes to both verifiers as signed
 * and with one part of the combination changed. The checked verifier reads the message from a file
 * that is rewritten for every case, while the reference gets it from memory. A separate test
 * expects an exception when the file does not exist.
 */
#include <array>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "Update/Ed25519FileCheck.h"

namespace fs = std::filesystem;
using Signature = std::array<unsigned char, 64>;
using Key = std::array<unsigned char, 32>;

namespace {

// A fresh key pair for each instance. The destructor frees the raw pointer, so an instance has to
// stay where it was made and not be copied.
struct Signer {
  EVP_PKEY* key = nullptr;
  Key publicKey{};
  Signer() {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    // Keygen allocates the key itself because the pointer it is given starts out null.
    EVP_PKEY_keygen(context, &key);
    EVP_PKEY_CTX_free(context);
    // The length goes in as the room available and comes back as the bytes written, 32 for
    // Ed25519.
    std::size_t length = publicKey.size();
    EVP_PKEY_get_raw_public_key(key, publicKey.data(), &length);
  }
  ~Signer() { EVP_PKEY_free(key); }
  Signature sign(const std::string& message) const {
    Signature out{};
    std::size_t length = out.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest may be named here, and the message has to be signed
    // in a single call instead of by updates.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, out.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(context);
    return out;
  }
};

// OpenSSL's own one-piece verification: the reference.
bool referenceVerify(const std::string& message, const Signature& signature, const Key& publicKey) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size());
  if (key == nullptr) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Only 1 means success. A mismatch gives 0 and other errors may give negative values, which
  // would count as true without the comparison.
  const bool valid = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                     EVP_DigestVerify(context, signature.data(), signature.size(),
                                      reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return valid;
}

// Adds the group order L to S (little endian): the same point, a non-canonical encoding.
Signature withNonCanonicalS(Signature signature) {
  static constexpr unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  unsigned carry = 0;
  // S fills bytes 32 to 63, lowest byte first. A byte 0x20 plus 0xed makes 0x10d: 0x0d is stored
  // and 1 is carried on. A valid S is below L, and twice L is below 2^254, so the sum fits the 32
  // bytes and no carry is left at the end.
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + kOrder[i] + carry;
    signature[32 + i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
  }
  return signature;
}

TEST(Ed25519FileCheck, AgreesWithOpenSslOnSignaturesAndTheirAlterations) {
  QTemporaryDir root;
  const fs::path file = fs::path(root.path().toStdString()) / "message";
  // The fixed seed repeats the same messages in every run; the keys and signatures still differ.
  std::mt19937 random(45);
  // Around the 1 MiB reading piece, and empty.
  const std::size_t sizes[] = {0, 1, 64, 1024 * 1024 - 1, 1024 * 1024, 1024 * 1024 + 1, 3 * 1024 * 1024 + 7};
  const Signer other;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const Signer signer;
    std::string message(size, '\0');
    for (char& c : message) c = static_cast<char>(random());
    const Signature good = signer.sign(message);
    struct Case {
      const char* name;
      std::string message;
      Signature signature;
      Key key;
    };
    // Takes the signature by value, so the good one stays intact. Bytes 0 to 31 are R and 32 to 63
    // are S, hence 3 and 40 below.
    auto flipped = [](Signature s, int byte) {
      s[byte] ^= 0x01;
      return s;
    };
    std::string altered = message + "x";
    // An empty message has no byte to flip and keeps the added "x". Otherwise one bit of a random
    // byte changes, 0x41 to 0x61 for instance, and the length stays the same.
    if (!message.empty()) altered = message, altered[random() % message.size()] ^= 0x20;
    const Case cases[] = {
        {"as signed", message, good, signer.publicKey},
        {"message altered", altered, good, signer.publicKey},
        {"R altered", message, flipped(good, 3), signer.publicKey},
        {"S altered", message, flipped(good, 40), signer.publicKey},
        {"S plus the order", message, withNonCanonicalS(good), signer.publicKey},
        {"another key", message, good, other.publicKey},
        {"all zero", message, Signature{}, signer.publicKey},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The temporary stream closes at the end of this statement, so the whole message is in the
      // file before verify opens it.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << c.message;
      const bool expected = referenceVerify(c.message, c.signature, c.key);
      // Checks the reference too: if it accepted an altered case, two verifiers that are wrong
      // together would otherwise pass.
      EXPECT_EQ(expected, std::string(c.name) == "as signed");
      EXPECT_EQ(welm::ed25519_file_check::verify(file, c.signature, c.key), expected);
    }
  }
}

TEST(Ed25519FileCheck, AMissingFileIsAnError) {
  const Signer signer;
  EXPECT_ANY_THROW(welm::ed25519_file_check::verify("/nonexistent/archive", signer.sign(""), signer.publicKey));
}

}  // namespace
