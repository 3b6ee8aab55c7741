#pragma once
// The current lane of each speaker, fed by the audio threads and replaced by the caption
// controller on the main thread. The table lock is held only for a lookup or a swap, never
// together with a lane's lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Captions/CaptionLane.h"
#include "KVZCore/Captions/CaptionSpeaker.h"

namespace welm {

class CaptionLaneTable final {
 public:
  using Lanes = std::map<kvz::CaptionSpeaker, std::shared_ptr<CaptionLane>>;

  // Any thread; `samples` are 48 kHz float mono frames valid during the call.
  void feed(kvz::CaptionSpeaker speaker, const float* samples, std::int64_t count);
  // Installs `lanes` (empty to stop feeding) and detaches every lane of the old map.
  void replace(Lanes lanes);
  // Some lane is installed: audio reaches a recognizer.
  bool isFeeding() const;

 private:
  mutable std::mutex lock_;
  Lanes lanes_;
};

}  // namespace welm
