#pragma once
// Text rules shared by the core, on ICU. Texts are UTF-8 std::strings; invalid UTF-8 never throws.
//
// White space here is the whitespace-and-newline set: Unicode space separators (Zs), the line and
// paragraph separators, tab, line feed, vertical tab, form feed, carriage return and next line.
// Zero-width characters (U+200B, U+FEFF) are not white space.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvz::text {

// Whether one code point belongs to the white-space set above.
bool isWhiteSpace(char32_t codePoint);

// Without leading and trailing white space.
std::string trimmed(std::string_view text);

// Empty once trimmed.
bool isBlank(std::string_view text);

// Every white-space character removed, wherever it stands.
std::string removingWhiteSpace(std::string_view text);

// The Unicode default lower-case mapping, the same in every locale (no Turkish dotless i).
std::string lowercased(std::string_view text);

// The Unicode default upper-case mapping, the same in every locale; full mapping, so "ß" becomes
// "SS".
std::string uppercased(std::string_view text);

// NFC form; invalid UTF-8 is passed through unchanged.
std::string nfc(std::string_view text);

// Unicode canonical equivalence: composed and decomposed forms of the same text are equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Text order: by the Unicode scalar values of the NFC forms, first character first; a prefix sorts
// first. For ASCII this is byte order. <0, 0 or >0 like strcmp; 0 exactly when canonically equal.
int canonicalCompare(std::string_view a, std::string_view b);

// Ordering for sorts and for sets and maps keyed by canonical equivalence.
struct CanonicalLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return canonicalCompare(a, b) < 0; }
};

// User-perceived characters (extended grapheme clusters): "한" decomposed into three jamo counts 1.
std::size_t graphemeCount(std::string_view text);

// The user-perceived characters of a text, in order; joined they give the text back.
std::vector<std::string> graphemes(std::string_view text);

// The first `count` user-perceived characters (the whole text when it is shorter).
std::string prefix(std::string_view text, std::size_t count);

}  // namespace kvz::text
