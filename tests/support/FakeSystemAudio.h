#pragma once
// A far-side source for engine tests: a test tone in a chosen PCM layout and rate, with scripted
// failures and an optional gate that holds create() (a slow sound server).
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Capture/HostClock.h"
#include "Capture/SyntheticTone.h"
#include "Capture/SystemAudioSource.h"
#include "Gate.h"

namespace welm::test {

class FakeSystemAudio final : public SystemAudioSource {
 public:
  struct Script {
    std::optional<std::string> createError;  // create() throws std::runtime_error with this text
    std::optional<std::string> startError;
    std::shared_ptr<Gate> createGate;        // create() passes it before anything else
    PcmFormat format{48000, 1, AV_SAMPLE_FMT_FLT};  // float, packed or planar
    bool knowsHostTime = true;               // else blocks come without a capture time
    SyntheticTone::Shape tone = SyntheticTone::kFarSide;
  };
  struct Record {
    std::atomic<int> creates{0}, starts{0}, pauses{0}, destroys{0};
    std::atomic<bool> running{false};
    std::atomic<std::int64_t> deliveredFrames{0};
  };

  FakeSystemAudio(Config config, std::shared_ptr<const HostClock> clock, Script script, std::shared_ptr<Record> record);
  ~FakeSystemAudio() override;

  void create() override;
  std::optional<PcmFormat> streamFormat() const override;
  void start(Handler handler) override;
  void pause() override;
  bool isRunning() const override { return tone_ != nullptr; }
  void destroy() override;

 private:
  void deliver(const float* samples, std::int64_t count, kvz::BlockTime time);

  const std::shared_ptr<const HostClock> clock_;
  const Script script_;
  const std::shared_ptr<Record> record_;
  bool created_ = false;
  Handler handler_;
  std::vector<float> packed_;                 // the tone's thread only
  std::vector<std::vector<float>> planar_;    // the tone's thread only
  std::unique_ptr<SyntheticTone> tone_;
};

}  // namespace welm::test
