/*
 * Merges recognition results into a bounded list of lines. Both apply methods trim the text and
 * hand it to upsert, which overwrites the speaker's open line or appends a new one. The map open_
 * links a speaker to a line by id rather than index, so the link survives removals at the front.
 */
#include "KVZCore/Captions/CaptionFeed.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include "KVZCore/Text/Text.h"

namespace kvz {

// A capacity of at least 1 keeps the cast in trimToCapacity from wrapping and lets the newest line
// survive.
CaptionFeed::CaptionFeed(std::int64_t maxLines) : maxLines_(maxLines < 2 ? 1 : maxLines) {}

void CaptionFeed::applyVolatile(CaptionSpeaker speaker, std::string_view text) {
  std::string trimmed = text::trimmed(text);
  if (trimmed.empty()) return;
  upsert(speaker, std::move(trimmed), true);
}

void CaptionFeed::applyFinal(CaptionSpeaker speaker, std::string_view text) {
  std::string trimmed = text::trimmed(text);
  if (!trimmed.empty()) {
    upsert(speaker, std::move(trimmed), false);
    // Must follow upsert, which finds the line to finalise through this entry.
    open_.erase(speaker);
    return;
  }
  const auto entry = open_.find(speaker);
  if (entry == open_.end()) return;
  // Copied first, because erasing the entry invalidates the iterator.
  const std::int64_t id = entry->second;
  open_.erase(entry);
  std::erase_if(lines_, [id](const CaptionLine& line) { return line.id == id; });
}

void CaptionFeed::reset() {
  lines_.clear();
  open_.clear();
}

void CaptionFeed::upsert(CaptionSpeaker speaker, std::string text, bool isVolatile) {
  if (const auto entry = open_.find(speaker); entry != open_.end()) {
    const auto line = std::find_if(lines_.begin(), lines_.end(),
                                   [id = entry->second](const CaptionLine& candidate) { return candidate.id == id; });
    if (line != lines_.end()) {
      // In place: same id, same position, and no trimming, so the front line can update too.
      line->speaker = speaker;
      line->text = std::move(text);
      line->isVolatile = isVolatile;
      return;
    }
  }
  const std::int64_t id = nextID_++;
  lines_.push_back({id, speaker, std::move(text), isVolatile});
  // A final line is not registered, so the speaker's next result starts a new line.
  if (isVolatile) open_[speaker] = id;
  trimToCapacity();
}

void CaptionFeed::trimToCapacity() {
  const auto capacity = static_cast<std::size_t>(maxLines_);
  if (lines_.size() <= capacity) return;
  const auto dropped = static_cast<std::ptrdiff_t>(lines_.size() - capacity);
  std::set<std::int64_t> droppedIDs;
  // The ids are collected before the lines go, since open_ is cleaned by id afterwards.
  for (auto line = lines_.begin(); line != lines_.begin() + dropped; ++line) droppedIDs.insert(line->id);
  lines_.erase(lines_.begin(), lines_.begin() + dropped);
  // A speaker whose open line scrolled away starts a new line with its next result.
  std::erase_if(open_, [&](const auto& entry) { return droppedIDs.contains(entry.second); });
}

}  // namespace kvz
