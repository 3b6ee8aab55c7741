#pragma once
// The update feed: {"items":[{"version","displayVersion","url","length","ed25519"}]}.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Update/UpdateItem.h"

namespace kvz {

struct UpdateFeed {
  std::vector<UpdateItem> items;

  // Strict: every item field is required and typed, a length is a positive integer; unknown keys
  // are ignored. Throws JsonDecodeError naming the key path of the first fault.
  static UpdateFeed decode(std::string_view bytes);

  // The highest item strictly newer than `currentVersion`; items whose version does not parse are
  // skipped. None when nothing is newer.
  std::optional<UpdateItem> newestAbove(std::string_view currentVersion) const;
};

}  // namespace kvz
