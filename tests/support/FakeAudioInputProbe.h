/*
 * Hands out a copy of the list last given to set(), empty before that, so later changes leave
 * earlier results alone.
 */
#pragma once
// Recording streams a test lists.
#include "Detection/AudioInputProbe.h"

namespace welm::test {

class FakeAudioInputProbe final : public AudioInputProbe {
 public:
  std::vector<AudioInputStream> inputStreams() const override { return streams_; }
  void set(std::vector<AudioInputStream> streams) { streams_ = std::move(streams); }

 private:
  std::vector<AudioInputStream> streams_;
};

}  // namespace welm::test
