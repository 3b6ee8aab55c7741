#pragma once
// Echo cancellation for the microphone: WebRTC's audio processing module with what the speakers
// play (the far side) as the reference. Only the echo canceller runs; noise suppression, gain
// control and the high-pass filter stay off, so the user's own voice keeps its level and sound.
//
// The module works in 10 ms chunks; both streams are buffered up to whole chunks. One thread at a
// time (the microphone's loop thread); no lock.
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace welm {

class WebRtcEchoCanceller {
 public:
  // Mono at `sampleRate`. Throws std::runtime_error naming why the module cannot run.
  explicit WebRtcEchoCanceller(int sampleRate);
  ~WebRtcEchoCanceller();
  WebRtcEchoCanceller(const WebRtcEchoCanceller&) = delete;
  WebRtcEchoCanceller& operator=(const WebRtcEchoCanceller&) = delete;

  std::size_t chunkFrames() const { return chunkFrames_; }

  // What the speakers play, as it is played. Feed it before the microphone samples that may hold
  // its echo.
  void analyzeFarEnd(const float* samples, std::size_t count);
  // Microphone samples. Appends the processed samples of every complete chunk to `out` and keeps
  // the rest for the next call (pendingNearFrames()).
  void processNearEnd(const float* samples, std::size_t count, std::vector<float>& out);
  std::size_t pendingNearFrames() const { return nearPending_.size(); }
  // Processes the frames kept back as a chunk filled up with silence and appends only those frames
  // to `out`: the stream breaks here, and what follows must not be processed together with them.
  void flushNearEnd(std::vector<float>& out);

  // How much later the echo of a far sample reaches processNearEnd than the sample reached
  // analyzeFarEnd. A hint: the module also estimates the delay itself.
  void setDelayHint(std::chrono::milliseconds delay);

 private:
  void processChunk(const float* chunk, std::vector<float>& out);

  int sampleRate_;
  std::size_t chunkFrames_;
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  std::vector<float> farPending_;
  std::vector<float> nearPending_;
  std::vector<float> scratch_;
  int delayMs_ = 0;
  bool reportedFailure_ = false;
};

}  // namespace welm
