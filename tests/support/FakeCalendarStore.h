#pragma once
// A calendar store whose reads a test answers: each read is held until answer() or fail().
#include <deque>
#include <thread>

#include "Detection/CalendarStore.h"

namespace welm::test {

class FakeCalendarStore final : public CalendarStore {
  Q_OBJECT

 public:
  struct Read {
    double from;
    double to;
    Completion done;
  };

  void readEvents(double from, double to, Completion done) override {
    ++reads_;
    held_.push_back({from, to, std::move(done)});
  }

  int reads() const { return reads_; }
  std::size_t held() const { return held_.size(); }
  const Read& oldest() const { return held_.front(); }
  // Answers the oldest held read, on this thread or on a thread of its own.
  void answer(std::vector<CalendarEvent> events, bool fromAnotherThread = false) {
    complete(Answer(std::move(events)), fromAnotherThread);
  }
  void fail() { complete(std::nullopt, false); }
  void announceChange() { emit storeChanged(); }

 private:
  void complete(Answer answer, bool fromAnotherThread) {
    Read read = std::move(held_.front());
    held_.pop_front();
    if (fromAnotherThread) {
      std::thread([done = std::move(read.done), answer = std::move(answer)]() mutable { done(std::move(answer)); })
          .join();
    } else {
      read.done(std::move(answer));
    }
  }

  std::deque<Read> held_;
  int reads_ = 0;
};

}  // namespace welm::test
