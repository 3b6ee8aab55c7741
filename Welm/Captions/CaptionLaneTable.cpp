/*
 * Passes each audio block to its speaker's lane through a shared copy taken under the lock, so no
 * conversion runs while the table is locked.
 */
#include "Captions/CaptionLaneTable.h"

namespace welm {

void CaptionLaneTable::feed(kvz::CaptionSpeaker speaker, const float* samples, std::int64_t count) {
  std::shared_ptr<CaptionLane> lane;
  {
    std::lock_guard guard(lock_);
    const auto found = lanes_.find(speaker);
    if (found == lanes_.end()) return;
    lane = found->second;
  }
  if (lane) lane->append(samples, count);
}

void CaptionLaneTable::replace(Lanes lanes) {
  {
    std::lock_guard guard(lock_);
    lanes_.swap(lanes);
  }
  // `lanes` holds the old map now; a feed that already copied one of these lanes may still append
  // after detach, without effect.
  for (auto& [speaker, lane] : lanes) {
    if (lane) lane->detach();
  }
}

bool CaptionLaneTable::isFeeding() const {
  std::lock_guard guard(lock_);
  return !lanes_.empty();
}

}  // namespace welm
