#pragma once
// The one door through which a finished or recovered recording enters the upload queue.
#include "KVZCore/Recording/FinishedRecording.h"

namespace welm {

class RecordingSink {
 public:
  virtual ~RecordingSink() = default;
  // Main thread. Never fails; outcomes go to the implementation's owner.
  virtual void deliver(const kvz::FinishedRecording& recording) = 0;
};

}  // namespace welm
