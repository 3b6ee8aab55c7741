#include "KVZCore/Captions/MacLiveCleanupRequest.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

std::size_t MacLiveCleanupRequest::characterCount() const {
  std::size_t count = 0;
  for (const MacLiveCleanupLine& line : lines) count += text::graphemeCount(line.text);
  return count;
}

}  // namespace kvz
