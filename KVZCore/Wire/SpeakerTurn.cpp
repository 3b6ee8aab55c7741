#include "KVZCore/Wire/SpeakerTurn.h"

#include <charconv>
#include <functional>

#include "KVZCore/Text/Text.h"

namespace kvz {

namespace {

std::string shortestDecimal(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string out(buffer, result.ptr);
  // A whole number keeps a ".0" so that 3 and 3.5 read as the same kind of value.
  if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

std::string SpeakerTurn::identity() const {
  // Hash the composed form: turns that compare equal must share their identity.
  const std::size_t textHash = std::hash<std::string>{}(text::nfc(text));
  return speaker + "-" + shortestDecimal(start) + "-" + shortestDecimal(end) + "-" + std::to_string(textHash);
}

}  // namespace kvz
