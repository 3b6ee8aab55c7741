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

void EchoCancellerWorker::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      queuedFrames_ -= item.samples.size();
    }
    process(item);
  }
}

// Feeds silence as reference from where it reaches up to `hostTime`.
void EchoCancellerWorker::fillReferenceUntil(std::uint64_t hostTime) {
  if (farReach_ == 0 || hostTime <= farReach_) return;
  std::size_t frames = framesFor(hostTime - farReach_);
  // Beyond the canceller's memory more silence changes nothing.
  frames = std::min(frames, static_cast<std::size_t>(sampleRate_) * 2);
  while (frames > 0) {
    const std::size_t part = std::min(frames, silence_.size());
    canceller_.analyzeFarEnd(silence_.data(), part);
    frames -= part;
  }
  farReach_ = hostTime;
}

void EchoCancellerWorker::analyzeReference(const Item& item) {
  const std::uint64_t start = item.time.hostTime;
  const std::size_t count = item.samples.size();
  std::size_t skip = 0;
  if (farReach_ != 0 && start < farReach_) {
    // Already covered (by silence while it was missing, or by a restarted stream's first frames).
    skip = std::min(count, framesFor(farReach_ - start));
  } else if (farReach_ != 0 && start > farReach_ + ticksFor(silence_.size())) {
    fillReferenceUntil(start);
  }
  if (skip < count) canceller_.analyzeFarEnd(item.samples.data() + skip, count - skip);
  farReach_ = std::max(farReach_, start + ticksFor(count));
}

void EchoCancellerWorker::process(Item& item) {
  if (!item.near) {
    analyzeReference(item);
    return;
  }
  // A reference that trails the microphone this far has stopped: silence stands in for it.
  const auto wait = static_cast<std::uint64_t>(kReferenceWaitSeconds * ticksPerSecond_);
  if (item.time.hostTime > wait) {
    const std::uint64_t due = item.time.hostTime - wait;
    if (farReach_ == 0) farReach_ = due;
    fillReferenceUntil(due);
  }
  processed_.clear();
  const std::size_t pending = canceller_.pendingNearFrames();
  if (pending > 0 && !item.time.continuous) {
    // The stream broke: hand on what was kept back at its own time before starting anew.
    canceller_.flushNearEnd(processed_);
    handOn(static_cast<std::int64_t>(processed_.size()));
    processed_.clear();
  }
  if (canceller_.pendingNearFrames() == 0) head_ = item.time;
  // The reference fed so far reaches this far past the start of this block: that is how much
  // earlier the module saw the far side than the microphone block that may hold its echo.
  const std::uint64_t start = item.time.hostTime;
  const double lead = farReach_ > start ? static_cast<double>(farReach_ - start) / ticksPerSecond_ : 0.0;
  canceller_.setDelayHint(std::chrono::milliseconds(static_cast<long>(lead * 1000)));
  canceller_.processNearEnd(item.samples.data(), item.samples.size(), processed_);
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
