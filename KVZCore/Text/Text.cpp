/*
 * Implements the UTF-8 text rules on ICU. The white-space functions walk the bytes one code point
 * at a time and copy what they keep straight from the input, while case mapping, normalization and
 * segmentation convert to UTF-16 and back. Comparison builds on nfc, and prefix on graphemes. The
 * break iterators are created per call, so no state is shared between calls.
 */
#include "KVZCore/Text/Text.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kvz::text {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Decodes the code point at `offset` and advances past it; an ill-formed sequence reads as a
// negative value, which is no white space.
UChar32 nextCodePoint(std::string_view text, int32_t& offset) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  UChar32 c = 0;
  // Moves at least one byte even on an ill-formed sequence, which is what lets the loops built on
  // this function end. The offset must be below the text's length on entry.
  U8_NEXT(bytes, offset, length, c);
  return c;
}

// Steps back over one code point: back over up to three continuation bytes, then decode forward;
// a sequence that does not end at `offset` is ill-formed and steps back one byte.
UChar32 previousCodePoint(std::string_view text, int32_t& offset) {
  // The offset must be above 0, which the loop in trimmed ensures. For "é" (C3 A9) with offset 2,
  // start goes from 1 back to 0; decoding from 0 ends at 2 again, so both bytes count as one step.
  const int32_t end = offset;
  int32_t start = end - 1;
  const auto isContinuation = [&](int32_t at) {
    return (static_cast<unsigned char>(text[static_cast<std::size_t>(at)]) & 0xC0) == 0x80;
  };
  while (start > 0 && end - start < 4 && isContinuation(start)) --start;
  int32_t after = start;
  // The view stops at the old offset, so a sequence cut short there cannot be completed with bytes
  // that were already stepped over.
  const UChar32 c = nextCodePoint(text.substr(0, static_cast<std::size_t>(end)), after);
  if (after == end) {
    offset = start;
    return c;
  }
  offset = end - 1;
  return -1;
}

bool isWhiteSpaceAt(UChar32 c) { return c >= 0 && isWhiteSpace(static_cast<char32_t>(c)); }

}  // namespace

bool isWhiteSpace(char32_t codePoint) {
  // Tab to carriage return and next line have the general category "control", so the category test
  // below would miss them.
  if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x85) return true;
  const auto type = u_charType(static_cast<UChar32>(codePoint));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trimmed(std::string_view text) {
  int32_t begin = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (begin < length) {
    int32_t next = begin;
    if (!isWhiteSpaceAt(nextCodePoint(text, next))) break;
    begin = next;
  }
  int32_t end = length;
  // For a text of white space only, begin has already reached the length, so this loop does not
  // run and the result is empty.
  while (end > begin) {
    int32_t previous = end;
    if (!isWhiteSpaceAt(previousCodePoint(text, previous))) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool isBlank(std::string_view text) {
  int32_t offset = 0;
  while (offset < static_cast<int32_t>(text.size())) {
    if (!isWhiteSpaceAt(nextCodePoint(text, offset))) return false;
  }
  // Also reached for an empty text, which therefore counts as blank.
  return true;
}

std::string removingWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int32_t offset = 0;
  while (offset < static_cast<int32_t>(text.size())) {
    const int32_t start = offset;
    if (!isWhiteSpaceAt(nextCodePoint(text, offset))) {
      // Copies the source bytes instead of encoding the code point again, so an ill-formed
      // sequence is kept as it stands.
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
  }
  return out;
}

std::string lowercased(std::string_view text) {
  // The root locale selects the language-independent mapping of the Unicode standard.
  return toUtf8(toUnicode(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
  return toUtf8(toUnicode(text).toUpper(icu::Locale::getRoot()));
}

std::string nfc(std::string_view text) {
  // ASCII text is already in NFC, so it needs neither ICU nor the two conversions.
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString normalized = normalizer->normalize(toUnicode(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return toUtf8(normalized);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  return a == b || nfc(a) == nfc(b);
}

int canonicalCompare(std::string_view a, std::string_view b) {
  // UTF-8 byte order is code point order, and std::string compares bytes as unsigned.
  if (isAscii(a) && isAscii(b)) return a.compare(b);
  // Normalizing both sides makes "é" as one code point and "e" followed by U+0301 compare as 0.
  return nfc(a).compare(nfc(b));
}

std::size_t graphemeCount(std::string_view text) {
  if (text.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::UnicodeString unicode = toUnicode(text);
  // Falls back to counting code points, the same unit graphemes falls back to, so the count and
  // the list still agree.
  if (U_FAILURE(status) || !breaks) return static_cast<std::size_t>(unicode.countChar32());
  breaks->setText(unicode);
  std::size_t count = 0;
  // A new iterator stands at 0, so each next() returns the end of one character: two characters
  // give two boundaries and then DONE.
  for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) ++count;
  return count;
}

std::vector<std::string> graphemes(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  const icu::UnicodeString unicode = toUnicode(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) {
    // Without break rules, fall back to code points rather than lose text.
    for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
      out.push_back(toUtf8(unicode.tempSubStringBetween(at, unicode.moveIndex32(at, 1))));
    }
    return out;
  }
  breaks->setText(unicode);
  int32_t start = breaks->first();
  // The step saves the old end as the new start before moving on, so the pieces follow each other
  // without gap or overlap.
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
    out.push_back(toUtf8(unicode.tempSubStringBetween(start, end)));
  }
  return out;
}

std::string prefix(std::string_view text, std::size_t count) {
  std::string out;
  for (const std::string& character : graphemes(text)) {
    // Compares before it decrements: with count 2, two characters are appended and the third ends
    // the loop. With count 0 the unsigned value wraps, but the loop is left at once.
    if (count-- == 0) break;
    out += character;
  }
  return out;
}

}  // namespace kvz::text
