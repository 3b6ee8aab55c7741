#pragma once
// A microphone for engine tests: a test tone stamped with host times, as a device delivers it,
// with scripted failures and a window in which it goes quiet (a stalled device).
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "Capture/HostClock.h"
#include "Capture/MicrophoneSource.h"
#include "Capture/SyntheticTone.h"

namespace welm::test {

class FakeMicrophone final : public MicrophoneSource {
 public:
  struct Script {
    std::optional<std::string> startError;   // start() throws std::runtime_error with this text
    std::optional<std::string> resumeError;  // resume() throws it
    // Frames captured this many seconds after start() fall silent (not delivered): [from, to).
    double quietFrom = -1;
    double quietTo = -1;
    SyntheticTone::Shape tone = SyntheticTone::kMicrophone;
  };
  // What happened to it, readable from the test while the engine owns the source.
  struct Record {
    std::atomic<int> starts{0}, stops{0}, pauses{0}, resumes{0};
    std::atomic<std::int64_t> deliveredFrames{0};
  };

  FakeMicrophone(Config config, std::shared_ptr<const HostClock> clock, Script script, std::shared_ptr<Record> record);
  ~FakeMicrophone() override;

  void start(Handler handler) override;
  void stop() override;
  void pause() override;
  void resume() override;

 private:
  void beginTone();
  void endTone();
  void deliver(const float* samples, std::int64_t count, kvz::BlockTime time);
  void pass(const float* samples, std::int64_t count, std::uint64_t hostTime);

  const Config config_;
  const std::shared_ptr<const HostClock> clock_;
  const Script script_;
  const std::shared_ptr<Record> record_;
  Handler handler_;  // set before the tone starts, cleared after it stopped
  std::uint64_t origin_ = 0;
  bool continues_ = false;  // the tone's thread: the next frame passed follows the last one passed
  std::unique_ptr<SyntheticTone> tone_;
};

}  // namespace welm::test
