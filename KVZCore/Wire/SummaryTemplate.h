#pragma once
// A template text for summaries.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct SummaryTemplate {
  std::string text;

  // The longest template, as measured by measuredLength.
  static constexpr std::int64_t maxLength = 3000;

  // The length of `text` with CR LF folded to LF and surrounding white space trimmed, in UTF-16
  // code units (a character outside the Basic Multilingual Plane counts 2).
  static std::int64_t measuredLength(std::string_view text);

  static constexpr auto wireFields() { return std::tuple{wire::field("text", &SummaryTemplate::text)}; }

  // By canonical equivalence of the texts.
  friend bool operator==(const SummaryTemplate& a, const SummaryTemplate& b) { return wire::equal(a, b); }
};

}  // namespace kvz
