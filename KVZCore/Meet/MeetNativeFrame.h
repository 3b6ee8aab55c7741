#pragma once
// The browser's native-messaging frames: a 4-byte length in native byte order, then that many
// bytes of UTF-8 JSON. Pure rules for the host; the reading and writing is the host's.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvz {

class MeetNativeFrame {
 public:
  static constexpr std::uint32_t maxLength = 1048576;  // 1 MiB, inclusive
  static constexpr std::size_t headerSize = 4;

  static std::uint32_t decodeLength(const std::array<unsigned char, headerSize>& header);
  // 1 to 1 MiB.
  static bool isAcceptedLength(std::uint32_t length);

  // The header followed by the message.
  static std::string encode(std::string_view message);
  // The frame of {"type":"ack","v":1}.
  static std::string ackFrame();

  // Exactly one JSON text whose top level is an object: no NUL byte, no trailing bytes but white
  // space, valid UTF-8 throughout. Checked without building the value, so a
  // message nested arbitrarily deep costs no stack.
  static bool isJsonObject(std::string_view body);

  // The body as one spool line: raw carriage returns and line feeds (in valid JSON only ever white
  // space between tokens) become spaces, so a pretty-printed message stays one line and no part
  // of it can pose as a line of its own.
  static std::string spoolLine(std::string_view body);
};

}  // namespace kvz
