/*
 * Loads a file below WELM_FIXTURES_DIR as text or as parsed JSON, throwing when it cannot be
 * opened.
 */
#pragma once
// Reads a hand-written fixture under tests/fixtures.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "KVZCore/Wire/JsonCodec.h"

namespace kvz::testing {

inline std::string fixtureText(const std::string& relativePath) {
  // Binary mode keeps the stored bytes, line endings included, whatever the platform.
  std::ifstream in(std::string(WELM_FIXTURES_DIR) + "/" + relativePath, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + relativePath);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline Json fixtureJson(const std::string& relativePath) {
  return json::parse(fixtureText(relativePath));
}

}  // namespace kvz::testing
