/*
 * Builds a text report over parsed Meet calls, ending in a trial run that chooses a window,
 * matches a call to it and encodes the payload. make() wraps makeLines(), which returns at the
 * first step that yields nothing, so the status stays 1 unless the payload line is reached.
 * Outside text is escaped where it is put into a line, and each finished line then goes through
 * printable() once more. That second pass leaves the earlier escapes as they are.
 */
#include "KVZCore/Meet/MeetSpoolSummary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <unicode/utf8.h>

#include "KVZCore/Meet/MeetCallMatcher.h"
#include "KVZCore/Meet/MeetingMetaPayload.h"
#include "KVZCore/Text/WholeNumberText.h"

namespace kvz {

namespace {

std::string ms(double value) { return text::wholeNumberText(value); }

// Quotes keep a name with a comma apart from two names: "A, B" and "C" print as ["A, B", "C"]. An
// empty list prints as [].
std::string nameList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"' + MeetSpoolSummary::escaped(names[i]) + '"';
  }
  return out + "]";
}

// An absent optional prints as "-", so each call line has the same keys in the same order.
std::string callLine(const MeetCall& call) {
  std::string line = "  - " + MeetSpoolSummary::escaped(call.callId);
  line += " code=" + (call.meetingCode ? MeetSpoolSummary::escaped(*call.meetingCode) : "-");
  line += " start=" + ms(call.startedAtMs);
  line += " end=" + (call.endedAtMs ? ms(*call.endedAtMs) : "-");
  line += " participants=" + nameList(call.participants);
  // This is the full count, while makeLines() lists at most intervalsShown of them: with 14
  // intervals, ten lines follow.
  line += " intervals=" + std::to_string(call.speakerTimeline.size());
  line += " self=" + (call.selfName ? MeetSpoolSummary::escaped(*call.selfName) : "-");
  line += std::string(" broken=") + (call.selectorsBroken ? "true" : "false");
  line += std::string(" usable=") + (call.isUsable() ? "true" : "false");
  return line;
}

}  // namespace

namespace {

// Walks the text by code point, not by byte, so that the bytes of a multibyte character are not
// mistaken for C1 controls. `quotes` adds the escapes for '"' and '\'.
std::string escapedText(const std::string& text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // U8_NEXT is used with int32_t offsets here, so the length is capped at what they can hold;
  // bytes beyond that are not output.
  const auto size = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  char buffer[16];
  for (int32_t at = 0; at < size;) {
    const int32_t begin = at;
    UChar32 c = 0;
    // Moves `at` past one code point, or past an ill-formed sequence with `c` negative. `begin`
    // still marks where it started, so the bytes 61 FF 62 come out as a\xffb.
    U8_NEXT(bytes, at, size, c);
    if (c < 0) {
      // Not UTF-8: each byte shown by its value.
      for (int32_t i = begin; i < at; ++i) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", bytes[i]);
        out += buffer;
      }
    } else if (quotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      // Copies the source bytes, so Korean and other multibyte text stays unchanged.
      out.append(text, static_cast<std::size_t>(begin), static_cast<std::size_t>(at - begin));
    }
  }
  return out;
}

}  // namespace

std::string MeetSpoolSummary::escaped(const std::string& text) { return escapedText(text, true); }

// Changes nothing in text that escaped() has already handled: its escapes are plain ASCII and
// backslashes are kept here.
std::string MeetSpoolSummary::printable(const std::string& line) { return escapedText(line, false); }

MeetSpoolSummary MeetSpoolSummary::make(std::size_t fileCount, const std::vector<MeetCall>& calls,
                                        std::optional<double> start, std::optional<double> end) {
  MeetSpoolSummary out = makeLines(fileCount, calls, start, end);
  // The payload line is the serializer's text, which leaves DEL, C1 and the separators raw.
  for (std::string& line : out.lines) line = printable(line);
  return out;
}

MeetSpoolSummary MeetSpoolSummary::makeLines(std::size_t fileCount, const std::vector<MeetCall>& calls,
                                             std::optional<double> start, std::optional<double> end) {
  MeetSpoolSummary out;
  out.lines.push_back("spool files: " + std::to_string(fileCount));
  out.lines.push_back("calls parsed: " + std::to_string(calls.size()));
  for (const MeetCall& call : calls) {
    out.lines.push_back(callLine(call));
    const std::size_t shown = std::min(intervalsShown, call.speakerTimeline.size());
    for (std::size_t i = 0; i < shown; ++i) {
      const MeetSpeakingInterval& interval = call.speakerTimeline[i];
      out.lines.push_back("      " + escaped(interval.name) + ": " + ms(interval.startMs) + " → " + ms(interval.endMs));
    }
  }

  // Each bound is filled in on its own, so a given start can be paired with a derived end. Without
  // calls there is no element to dereference, and the bound stays absent.
  if (!start && !calls.empty()) {
    start = std::min_element(calls.begin(), calls.end(), [](const MeetCall& a, const MeetCall& b) {
              return a.startedAtMs < b.startedAtMs;
            })->startedAtMs;
  }
  if (!end && !calls.empty()) {
    end = std::max_element(calls.begin(), calls.end(), [](const MeetCall& a, const MeetCall& b) {
            return a.endOrStartMs() < b.endOrStartMs();
          })->endOrStartMs();
  }
  // The comparison is negated so that a NaN bound is refused too, along with equal or reversed
  // ones; a window from 100 to 100 is not usable.
  if (!start || !end || !(*start < *end)) {
    out.lines.push_back("no usable window; nothing to match");
    return out;
  }
  out.lines.push_back("matching a recording over " + ms(*start) + " → " + ms(*end));
  const auto call = MeetCallMatcher::match(calls, *start, *end);
  if (!call) {
    out.lines.push_back("NO MATCH");
    return out;
  }
  out.lines.push_back("matched call: " + escaped(call->callId));
  // The window start stands in for the recording start, so intervals that end at or before it are
  // left out of the payload.
  const auto payload = MeetingMetaPayload::make(*call, *start);
  // A call that gives no payload and a payload that gives no JSON end in the same message below.
  const auto text = payload ? payload->jsonString() : std::nullopt;
  if (!text) {
    out.lines.push_back("matched, but nothing worth sending");
    return out;
  }
  out.lines.push_back("meetingMeta that would be posted with the recording:");
  out.lines.push_back(*text);
  out.status = 0;
  return out;
}

}  // namespace kvz
