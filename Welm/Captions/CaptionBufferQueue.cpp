/*
 * A mutex guards the deque and the closed flag, and one condition variable links the threads: push
 * wakes a pop that sleeps until a buffer arrives or close is called.
 */
#include "Captions/CaptionBufferQueue.h"

namespace welm {

void CaptionBufferQueue::push(CaptionAudioBuffer buffer) {
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    // At capacity 64, a push onto 64 waiting buffers drops the oldest and leaves 64 again.
    if (waiting_.size() >= capacity_) {
      droppedFrames_ += waiting_.front().frames;
      waiting_.pop_front();
      ++dropped_;
    }
    waiting_.push_back(std::move(buffer));
  }
  ready_.notify_one();
}

std::optional<CaptionAudioBuffer> CaptionBufferQueue::pop() {
  std::unique_lock guard(lock_);
  ready_.wait(guard, [this] { return closed_ || !waiting_.empty(); });
  // Closing wins over waiting buffers.
  if (closed_) return std::nullopt;
  auto buffer = std::move(waiting_.front());
  waiting_.pop_front();
  return buffer;
}

void CaptionBufferQueue::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    waiting_.clear();
  }
  ready_.notify_all();
}

std::int64_t CaptionBufferQueue::dropped() const {
  std::lock_guard guard(lock_);
  return dropped_;
}

std::int64_t CaptionBufferQueue::droppedFrames() const {
  std::lock_guard guard(lock_);
  return droppedFrames_;
}

}  // namespace welm
