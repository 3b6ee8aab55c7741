#pragma once
// What the runner does after a failed cleanup call.
namespace kvz {

class MacLiveCleanupDecision {
 public:
  enum class Action {
    keepRawCaptions,   // give up on this chunk and leave its lines uncleaned
    retrySameSeq,      // send the same request (same seq, same lines) once more at once
    fallbackOnDevice,  // clean this chunk with the on-device language model instead
  };

  // With `stopTrying` the session also stops sending for good.
  static constexpr MacLiveCleanupDecision keepRawCaptions(bool stopTrying) {
    return MacLiveCleanupDecision(Action::keepRawCaptions, stopTrying);
  }
  static constexpr MacLiveCleanupDecision retrySameSeq() { return MacLiveCleanupDecision(Action::retrySameSeq, false); }
  static constexpr MacLiveCleanupDecision fallbackOnDevice() {
    return MacLiveCleanupDecision(Action::fallbackOnDevice, false);
  }

  constexpr Action action() const { return action_; }
  // Only ever true for keepRawCaptions.
  constexpr bool stopTrying() const { return stopTrying_; }

  constexpr bool operator==(const MacLiveCleanupDecision&) const = default;

 private:
  constexpr MacLiveCleanupDecision(Action action, bool stopTrying) : action_(action), stopTrying_(stopTrying) {}

  Action action_;
  bool stopTrying_;
};

}  // namespace kvz
