#pragma once
// Helpers for the wire-model suites: hand-written fixtures and the key path a decode fails at.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Wire/WireCodec.h"

namespace wiretest {

inline kvz::Json fixture(const std::string& name) {
  const std::string path = std::string(WELM_FIXTURES_DIR) + "/wire/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return kvz::json::parse(bytes.str());
}

// The key path of the decoding error, or kDecoded when the bytes decode as T.
inline const std::string kDecoded = "<decoded>";

template <class T>
std::string failingPath(const std::string& bytes) {
  try {
    (void)kvz::wire::decodeBytes<T>(bytes);
    return kDecoded;
  } catch (const kvz::JsonDecodeError& e) {
    return e.keyPath();
  }
}

}  // namespace wiretest
