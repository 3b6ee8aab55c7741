#pragma once
// Runs the echo canceller off the sound server's loop thread. The stream callbacks hand the
// microphone's blocks and the far side's reference in through a bounded queue and return at once;
// a thread of its own cancels the echo and hands the processed microphone blocks on, in order and
// with their times. A loaded machine therefore delays the microphone (the capture engine waits
// half a second for late blocks) instead of stalling the loop thread until the server drops audio.
//
// The two sides meet in time order: a microphone block waits (on the worker) until the reference
// covering its time has come, and each 10 ms chunk is cancelled against the reference fed up to
// its own end. So the delay the canceller sees stays the same however the two streams are read
// on a busy machine. Where the reference has a gap (an idle output's monitor delivers nothing, a
// player paused, the monitor restarted on another output) the canceller is fed silence for it,
// and what a restarted reference repeats of a time already fed is skipped; a reference that
// trails the microphone by kReferenceWaitSeconds counts as stopped. Where the microphone's own
// time jumps, the reference jumps with it rather than being fed the skipped time at once. The near
// side is therefore never blanked where the far side stops or comes back. A reference that holds back its blocks
// while a step in its delivery is judged has not stopped: the microphone waits for it, up to
// kHeldReferenceWaitSeconds, so that the echo of that stretch is cancelled against what really
// played instead of against silence.
//
// Only when the queue holds kQueueSeconds of audio does a microphone block find no room: it is
// lost, counted, and the block after it starts the stream anew.
//
// Threads: construction and destruction on a control thread; nearEnd on one feeding thread at a
// time (the microphone's loop thread), farEnd likewise (the output monitor's loop thread); the
// output on the worker thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Capture/SoundServer/WebRtcEchoCanceller.h"
#include "KVZCore/Recording/BlockTime.h"

namespace welm {

class EchoCancellerWorker {
 public:
  static constexpr double kQueueSeconds = 4;
  // How far the reference may trail the microphone before its missing stretch counts as a gap.
  static constexpr double kReferenceWaitSeconds = 0.5;
  // The same while the reference says it holds blocks back: longer than it may hold them.
  static constexpr double kHeldReferenceWaitSeconds = 2.0;

  // Processed microphone samples at the worker's rate, their time and continuity; the pointer is
  // valid only during the call.
  using Output = std::function<void(const float* samples, std::int64_t count, kvz::BlockTime time)>;

  // Mono at `sampleRate`. Throws std::runtime_error as WebRtcEchoCanceller does.
  EchoCancellerWorker(int sampleRate, double ticksPerSecond, Output output);
  // Stops the worker; the microphone blocks it holds are cancelled against what reference there is
  // and handed on first (in whole 10 ms chunks: less than a chunk stays behind). No output call is
  // in flight or follows.
  ~EchoCancellerWorker();
  EchoCancellerWorker(const EchoCancellerWorker&) = delete;
  EchoCancellerWorker& operator=(const EchoCancellerWorker&) = delete;

  // Microphone samples and their time. The near side's feeding thread.
  void nearEnd(std::vector<float> samples, kvz::BlockTime time);
  // What the speakers play, from host time `hostTime` on. The far side's feeding thread.
  void farEnd(const float* samples, std::size_t count, std::uint64_t hostTime);
  // Whether the far side holds back blocks it has received (their times are being judged); they
  // come through farEnd later. The far side's feeding thread.
  void setReferenceHeld(bool held);

  // Microphone frames that found the queue full. Any thread.
  std::int64_t lostNearFrames() const;
  // The worker thread's kernel id. Any thread.
  int threadId() const { return threadId_; }

 private:
  struct Item {
    bool near = false;
    std::vector<float> samples;
    kvz::BlockTime time;
  };

  bool enqueue(Item item);
  void run();
  void take(std::deque<Item>& arrived);
  void advance(bool stopping);
  bool referenceStopped() const;
  void process(const Item& near);
  void alignReferenceWith(std::uint64_t nearStart);
  void feedReferenceUntil(std::uint64_t hostTime);
  void feedSilenceUntil(std::uint64_t hostTime);
  void handOn(std::int64_t frames);
  std::uint64_t endOf(const Item& item) const { return item.time.hostTime + ticksFor(item.samples.size()); }
  std::uint64_t ticksFor(std::size_t frames) const;
  std::size_t framesFor(std::uint64_t ticks) const;

  const int sampleRate_;
  const double ticksPerSecond_;
  const Output output_;
  const std::size_t capacityFrames_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::size_t queuedFrames_ = 0;
  bool stopping_ = false;
  std::int64_t lostNearFrames_ = 0;
  bool nearLost_ = false;  // the next microphone block follows a lost one
  bool referenceHeld_ = false;

  // Worker thread only.
  WebRtcEchoCanceller canceller_;
  std::deque<Item> heldNear_;     // microphone blocks waiting for their reference
  std::deque<Item> heldFar_;      // reference not fed yet, in time order
  std::uint64_t farReceived_ = 0; // host time just past the last reference frame received; 0: none yet
  std::uint64_t farReach_ = 0;    // host time just past the last reference frame fed; 0: none yet
  bool farHeld_ = false;          // referenceHeld_ as of the items taken
  kvz::BlockTime head_;           // time of the first microphone frame not handed on yet
  std::vector<float> silence_;    // one chunk
  std::vector<float> processed_;
  int threadId_ = 0;  // set before the constructor returns
  std::thread thread_;
};

}  // namespace welm
