#include "Capture/SoundServer/EchoCancellerWorker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <QLoggingCategory>
#include <future>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcEcho)

namespace welm {

EchoCancellerWorker::EchoCancellerWorker(int sampleRate, double ticksPerSecond, Output output)
    : sampleRate_(sampleRate),
      ticksPerSecond_(ticksPerSecond),
      output_(std::move(output)),
      capacityFrames_(static_cast<std::size_t>(kQueueSeconds * std::max(sampleRate, 1))),
      canceller_(sampleRate),
      silence_(canceller_.chunkFrames(), 0.0f) {
  std::promise<int> started;
  auto id = started.get_future();
  thread_ = std::thread([this, &started] {
    ::pthread_setname_np(::pthread_self(), "welm-echo");
    started.set_value(static_cast<int>(::syscall(SYS_gettid)));
    run();
  });
  threadId_ = id.get();
}

EchoCancellerWorker::~EchoCancellerWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::int64_t EchoCancellerWorker::lostNearFrames() const {
  const std::lock_guard lock(mutex_);
  return lostNearFrames_;
}

std::uint64_t EchoCancellerWorker::ticksFor(std::size_t frames) const {
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) / sampleRate_ * ticksPerSecond_));
}

std::size_t EchoCancellerWorker::framesFor(std::uint64_t ticks) const {
  return static_cast<std::size_t>(static_cast<double>(ticks) / ticksPerSecond_ * sampleRate_);
}

bool EchoCancellerWorker::enqueue(Item item) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (queuedFrames_ + item.samples.size() > capacityFrames_) {
      if (item.near) {
        lostNearFrames_ += static_cast<std::int64_t>(item.samples.size());
        nearLost_ = true;
      }
      return false;
    }
    if (item.near && std::exchange(nearLost_, false)) item.time.continuous = false;
    queuedFrames_ += item.samples.size();
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
  return true;
}

void EchoCancellerWorker::nearEnd(std::vector<float> samples, kvz::BlockTime time) {
  const std::size_t count = samples.size();
  if (count == 0) return;
  if (!enqueue(Item{true, std::move(samples), time}))
    qCDebug(lcEcho, "echo canceller behind: %zu microphone frames lost", count);
}

void EchoCancellerWorker::farEnd(const float* samples, std::size_t count, std::uint64_t hostTime) {
  if (count == 0) return;
  enqueue(Item{false, std::vector<float>(samples, samples + count), kvz::BlockTime{hostTime, true}});
}

void EchoCancellerWorker::setReferenceHeld(bool held) {
  {
    const std::lock_guard lock(mutex_);
    if (referenceHeld_ == held) return;
    referenceHeld_ = held;
  }
  wake_.notify_one();
}

void EchoCancellerWorker::run() {
  for (;;) {
    std::deque<Item> arrived;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      const bool held = farHeld_;
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || referenceHeld_ != held; });
      stopping = stopping_;
      farHeld_ = referenceHeld_;
      arrived.swap(queue_);
      queuedFrames_ = 0;
    }
    take(arrived);
    advance(stopping);
    if (stopping) return;
  }
}

void EchoCancellerWorker::take(std::deque<Item>& arrived) {
  for (auto& item : arrived) {
    if (item.near) {
      heldNear_.push_back(std::move(item));
    } else {
      farReceived_ = std::max(farReceived_, endOf(item));
      heldFar_.push_back(std::move(item));
    }
  }
}

// Cancels every held microphone block whose reference has come or is given up on.
void EchoCancellerWorker::advance(bool stopping) {
  while (!heldNear_.empty()) {
    if (!stopping && !referenceStopped() && farReceived_ < endOf(heldNear_.front())) break;
    process(heldNear_.front());
    heldNear_.pop_front();
  }
  // The reference waits for a microphone that stalled or has not started, as long as the queue
  // would have held it.
  const auto kept = static_cast<std::uint64_t>(kQueueSeconds * ticksPerSecond_);
  while (!heldFar_.empty() && endOf(heldFar_.front()) + kept < farReceived_) heldFar_.pop_front();
}

// The microphone has run on so far past the last reference received that the reference counts as
// stopped (an idle output, a paused player, a monitor that has not started).
bool EchoCancellerWorker::referenceStopped() const {
  const double seconds = farHeld_ ? kHeldReferenceWaitSeconds : kReferenceWaitSeconds;
  const auto wait = static_cast<std::uint64_t>(seconds * ticksPerSecond_);
  const std::uint64_t newest = endOf(heldNear_.back());
  return farReceived_ == 0 ? newest >= heldNear_.front().time.hostTime + wait : newest >= farReceived_ + wait;
}

void EchoCancellerWorker::feedSilenceUntil(std::uint64_t hostTime) {
  // Beyond the canceller's memory more silence changes nothing.
  std::size_t frames = std::min(framesFor(hostTime - farReach_), static_cast<std::size_t>(sampleRate_) * 2);
  while (frames > 0) {
    const std::size_t part = std::min(frames, silence_.size());
    canceller_.analyzeFarEnd(silence_.data(), part);
    frames -= part;
  }
  farReach_ = hostTime;
}

// Feeds the reference up to `hostTime`: what was received, silence for what is missing. A block
// within a chunk of where the last one ended continues it (block times jitter).
void EchoCancellerWorker::feedReferenceUntil(std::uint64_t hostTime) {
  const std::uint64_t tolerance = ticksFor(silence_.size());
  while (farReach_ < hostTime) {
    if (heldFar_.empty()) {
      feedSilenceUntil(hostTime);
      break;
    }
    Item& far = heldFar_.front();
    std::size_t skip = 0;
    if (far.time.hostTime > farReach_ + tolerance) {
      feedSilenceUntil(std::min(hostTime, far.time.hostTime));
      continue;
    }
    if (far.time.hostTime + tolerance < farReach_) skip = std::min(far.samples.size(), framesFor(farReach_ - far.time.hostTime));
    const std::size_t wanted = std::max<std::size_t>(1, framesFor(hostTime - farReach_));
    const std::size_t count = std::min(far.samples.size() - skip, wanted);
    canceller_.analyzeFarEnd(far.samples.data() + skip, count);
    farReach_ += ticksFor(count);
    far.samples.erase(far.samples.begin(), far.samples.begin() + static_cast<std::ptrdiff_t>(skip + count));
    far.time.hostTime = farReach_;
    if (far.samples.empty()) heldFar_.pop_front();
  }
}

// The canceller pairs each microphone chunk with the reference fed since the chunk before, and
// takes reference fed beyond that for a longer echo delay: it then reads its reference faster,
// in skips, until it has caught up, and the garbled reference meanwhile can blank the microphone
// for tens of ms. So where the microphone's time jumps (a break, a stalled server), the reference
// jumps with it: what lies between is dropped, not fed at once.
void EchoCancellerWorker::alignReferenceWith(std::uint64_t nearStart) {
  const std::uint64_t tolerance = ticksFor(silence_.size());
  if (farReach_ == 0 || nearStart > farReach_ + tolerance || nearStart + tolerance < farReach_) farReach_ = nearStart;
}

void EchoCancellerWorker::process(const Item& near) {
  processed_.clear();
  if (canceller_.pendingNearFrames() > 0 && !near.time.continuous) {
    // The stream broke: hand on what was kept back at its own time before starting anew.
    canceller_.flushNearEnd(processed_);
    handOn(static_cast<std::int64_t>(processed_.size()));
    processed_.clear();
  }
  if (canceller_.pendingNearFrames() == 0) head_ = near.time;
  alignReferenceWith(near.time.hostTime);
  // Chunk by chunk, each against the reference fed up to its own end: the lead the canceller is
  // told is the same for every chunk.
  const std::size_t chunk = canceller_.chunkFrames();
  for (std::size_t used = 0; used < near.samples.size();) {
    const std::size_t part = std::min(near.samples.size() - used, chunk - canceller_.pendingNearFrames());
    const std::uint64_t partEnd = near.time.hostTime + ticksFor(used + part);
    feedReferenceUntil(partEnd);
    const std::uint64_t chunkStart = partEnd - std::min(partEnd, ticksFor(chunk));
    const double lead = farReach_ > chunkStart ? static_cast<double>(farReach_ - chunkStart) / ticksPerSecond_ : 0.0;
    canceller_.setDelayHint(std::chrono::milliseconds(std::lround(lead * 1000)));
    canceller_.processNearEnd(near.samples.data() + used, part, processed_);
    used += part;
  }
  handOn(static_cast<std::int64_t>(processed_.size()));
}

// Hands on the first `frames` processed frames, which start at head_.
void EchoCancellerWorker::handOn(std::int64_t frames) {
  if (frames <= 0) return;
  if (output_) output_(processed_.data(), frames, head_);
  head_.hostTime += ticksFor(static_cast<std::size_t>(frames));
  head_.continuous = true;
}

}  // namespace welm
