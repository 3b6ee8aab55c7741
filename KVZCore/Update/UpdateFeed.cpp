/*
 * Parses the feed bytes and picks the item to offer. decode hands each array entry to decodeItem,
 * so one faulty item throws and the entire feed is refused; newestAbove then scans the decoded
 * list without changing it.
 */
#include "KVZCore/Update/UpdateFeed.h"

#include "KVZCore/Shell/VersionNumber.h"
#include "KVZCore/Wire/JsonCodec.h"

namespace kvz {

namespace {

UpdateItem decodeItem(const Json& value, const std::string& path) {
  const JsonObjectReader reader(value, path);
  UpdateItem item;
  item.version = reader.string("version");
  item.displayVersion = reader.string("displayVersion");
  item.url = reader.string("url");
  const std::int64_t length = reader.integer("length");
  // Checked while still signed, because a negative length cast to unsigned would turn into a huge
  // size.
  if (length <= 0) throw JsonDecodeError(reader.pathOf("length"), "not a positive length");
  item.length = static_cast<std::uint64_t>(length);
  item.ed25519 = reader.string("ed25519");
  return item;
}

}  // namespace

UpdateFeed UpdateFeed::decode(std::string_view bytes) {
  const Json root = json::parse(bytes);
  const JsonObjectReader reader(root);
  return UpdateFeed{reader.array("items", decodeItem)};
}

std::optional<UpdateItem> UpdateFeed::newestAbove(std::string_view currentVersion) const {
  std::optional<UpdateItem> best;
  std::optional<VersionNumber> bestVersion;
  for (const UpdateItem& item : items) {
    if (!VersionNumber::isNewer(item.version, currentVersion)) continue;
    auto version = VersionNumber::parse(item.version);
    if (!version) continue;
    // Strictly greater, so of two items with equal versions the one listed first stays.
    if (!bestVersion || *version > *bestVersion) {
      bestVersion = std::move(version);
      best = item;
    }
  }
  return best;
}

}  // namespace kvz
