/*
 * Converts between messages and length-prefixed frames, and checks and flattens a message body for
 * the spool. decodeLength returns whatever the header holds, so the range check is a separate step
 * through isAcceptedLength.
 */
#include "KVZCore/Meet/MeetNativeFrame.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "KVZCore/Meet/MeetSpool.h"

namespace kvz {

std::uint32_t MeetNativeFrame::decodeLength(const std::array<unsigned char, headerSize>& header) {
  std::uint32_t length = 0;
  // Copying the bytes keeps the machine's own byte order and asks no alignment of the header.
  std::memcpy(&length, header.data(), headerSize);
  return length;
}

bool MeetNativeFrame::isAcceptedLength(std::uint32_t length) { return length >= 1 && length <= maxLength; }

std::string MeetNativeFrame::encode(std::string_view message) {
  const auto length = static_cast<std::uint32_t>(message.size());
  std::string frame(headerSize, '\0');
  std::memcpy(frame.data(), &length, headerSize);
  frame.append(message);
  return frame;
}

std::string MeetNativeFrame::ackFrame() { return encode(R"({"type":"ack","v":1})"); }

bool MeetNativeFrame::isJsonObject(std::string_view body) {
  if (!MeetSpool::isWholeText(body)) return false;
  const auto first = body.find_first_not_of(" \t\r\n");
  // The first character settles the top-level type, because accept alone would also pass an array
  // or a bare number.
  if (first == std::string_view::npos || body[first] != '{') return false;
  return nlohmann::json::accept(body.begin(), body.end());
}

std::string MeetNativeFrame::spoolLine(std::string_view body) {
  std::string line(body);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

}  // namespace kvz
