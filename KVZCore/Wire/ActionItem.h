/*
 * Holds one action item as plain fields, together with a table that pairs them with their JSON
 * keys for the wire codec. Comparison is handed to the codec's equal.
 */
#pragma once
// One action item of a note.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct ActionItem {
  std::string id;
  std::string text;
  bool checked = false;
  std::int64_t orderIndex = 0;  // the position the server gave it
  std::optional<std::string> ownerSpeakerLabel;

  const std::string& identity() const { return id; }

  friend bool operator==(const ActionItem& a, const ActionItem& b) { return wire::equal(a, b); }

  // Key and member are tied together only here, so a new wire field needs its own entry.
  static constexpr auto wireFields() {
    return std::tuple{wire::field("id", &ActionItem::id),
                      wire::field("text", &ActionItem::text),
                      wire::field("checked", &ActionItem::checked),
                      wire::field("orderIndex", &ActionItem::orderIndex),
                      wire::field("ownerSpeakerLabel", &ActionItem::ownerSpeakerLabel)};
  }
};

}  // namespace kvz
