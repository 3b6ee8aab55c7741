#pragma once
// Ed25519 verification of a file read in small pieces, so that memory stays flat whatever the
// file's size. Verifying needs the message only for one hash, which streams; the curve arithmetic
// runs on OpenSSL's general prime curves (Ed25519 mapped onto its short Weierstrass form), since
// OpenSSL's own Ed25519 takes the message in one piece only.
#include <array>
#include <filesystem>

namespace welm::ed25519_file_check {

// True when `signature` is a valid Ed25519 signature of the file's bytes by `publicKey`.
// Throws UpdateError when the file cannot be read.
bool verify(const std::filesystem::path& file, const std::array<unsigned char, 64>& signature,
            const std::array<unsigned char, 32>& publicKey);

}  // namespace welm::ed25519_file_check
