#pragma once
// Ed25519 over the whole archive, checked against the public key built into this program.
#include <filesystem>
#include <string>

namespace welm::update_signature {

// Throws UpdateError unless `signatureBase64` is a valid signature of the file's bytes by
// `publicKeyBase64` (the raw 32-byte key). A key that does not decode is an error too.
void verify(const std::filesystem::path& file, const std::string& signatureBase64,
            const std::string& publicKeyBase64);

// Throws UpdateError unless `publicKeyBase64` is a usable raw Ed25519 public key.
void requireUsableKey(const std::string& publicKeyBase64);

}  // namespace welm::update_signature
