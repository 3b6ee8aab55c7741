#pragma once
// Which programs are recording from a real input right now: kept up to date in the background,
// read at once. Main thread.
#include <vector>

#include "Detection/AudioInputStream.h"

namespace welm {

class AudioInputProbe {
 public:
  virtual ~AudioInputProbe() = default;
  // The running (uncorked) recording streams on non-monitor sources that name their process, in
  // the server's index order; empty without a server. Never waits.
  virtual std::vector<AudioInputStream> inputStreams() const = 0;
};

}  // namespace welm
