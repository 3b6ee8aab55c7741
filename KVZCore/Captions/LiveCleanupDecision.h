#pragma once
// What the runner does after a failed cleanup call.
namespace kvz {

class LiveCleanupDecision {
 public:
  enum class Action {
    keepRawCaptions,   // give up on this chunk and leave its lines uncleaned
    retrySameSeq,      // send the same request (same seq, same lines) once more at once
    fallbackOnDevice,  // clean this chunk with the on-device language model instead
  };

  // With `stopTrying` the session also stops sending for good.
  static constexpr LiveCleanupDecision keepRawCaptions(bool stopTrying) {
    return LiveCleanupDecision(Action::keepRawCaptions, stopTrying);
  }
  static constexpr LiveCleanupDecision retrySameSeq() { return LiveCleanupDecision(Action::retrySameSeq, false); }
  static constexpr LiveCleanupDecision fallbackOnDevice() {
    return LiveCleanupDecision(Action::fallbackOnDevice, false);
  }

  constexpr Action action() const { return action_; }
  // Only ever true for keepRawCaptions.
  constexpr bool stopTrying() const { return stopTrying_; }

  constexpr bool operator==(const LiveCleanupDecision&) const = default;

 private:
  constexpr LiveCleanupDecision(Action action, bool stopTrying) : action_(action), stopTrying_(stopTrying) {}

  Action action_;
  bool stopTrying_;
};

}  // namespace kvz
