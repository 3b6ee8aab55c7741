#pragma once
// One offered build in the update feed.
#include <cstdint>
#include <string>

namespace kvz {

struct UpdateItem {
  std::string version;         // compared with ours, dotted decimal
  std::string displayVersion;  // what the user sees
  std::string url;             // the signed archive, absolute or relative to the feed
  std::uint64_t length = 0;    // the archive's exact size in bytes
  std::string ed25519;         // base64 signature over the archive

  friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

}  // namespace kvz
