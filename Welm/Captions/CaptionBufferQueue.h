#pragma once
// The hand-over from a lane (audio thread) to a recognizer's decoding thread: at most `capacity`
// buffers wait; a push onto a full queue drops the oldest one and counts it. Pushing never waits;
// the lock is held only to push or pop.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "Captions/CaptionAudioBuffer.h"

namespace welm {

class CaptionBufferQueue final {
 public:
  static constexpr std::size_t defaultCapacity = 64;

  explicit CaptionBufferQueue(std::size_t capacity = defaultCapacity) : capacity_(capacity) {}

  // Ignored once closed.
  void push(CaptionAudioBuffer buffer);
  // Waits for the next buffer; none once the queue is closed.
  std::optional<CaptionAudioBuffer> pop();
  // Wakes the consumer and drops what still waits.
  void close();

  std::int64_t dropped() const;
  // The frames of the dropped buffers.
  std::int64_t droppedFrames() const;

 private:
  std::size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<CaptionAudioBuffer> waiting_;
  std::int64_t dropped_ = 0;
  std::int64_t droppedFrames_ = 0;
  bool closed_ = false;
};

}  // namespace welm
