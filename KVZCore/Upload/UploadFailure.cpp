/*
 * Maps a failure's kind to its stored text; a billing failure takes its block's text, and
 * billing() always sets that block.
 */
#include "KVZCore/Upload/UploadFailure.h"

namespace kvz {

std::string_view UploadFailure::code() const {
  switch (kind_) {
    case Kind::billing: return rawValue(*block_);
    case Kind::retryable: return "retryable";
    case Kind::tooLong: return "too_long";
    case Kind::invalidState: return "invalid_state";
    case Kind::authRequired: return "auth";
    case Kind::rejected: return "rejected";
  }
  return {};
}

}  // namespace kvz
