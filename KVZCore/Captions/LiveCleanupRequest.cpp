/*
 * Adds up each line's own clusters, counting nothing for breaks between lines; no lines give 0.
 */
#include "KVZCore/Captions/LiveCleanupRequest.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

std::size_t LiveCleanupRequest::characterCount() const {
  std::size_t count = 0;
  for (const LiveCleanupLine& line : lines) count += text::graphemeCount(line.text);
  return count;
}

}  // namespace kvz
