/*
 * Checks how microphone access is decided: at once from a settled status, or by asking the user
 * and waiting up to a timeout. FakeGate either answers inside request() or keeps the callback, so
 * that the wait runs out. The tests compare the result of requestAccess and the number of requests
 * made.
 */
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "Capture/GatedMicrophoneAuthorizer.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using Status = MicrophoneAccessGate::Status;

// A permission gate with a scripted status and answer; it keeps the answer callback so a test can
// answer late.
class FakeGate final : public MicrophoneAccessGate {
 public:
  FakeGate(Status status, std::optional<bool> answer) : status_(status), answer_(answer) {}
  Status status() const override { return status_; }
  void request(std::function<void(bool)> answer) override {
    ++requests;
    // The answer arrives before request() returns, so the authorizer must accept one that comes
    // before it has begun to wait.
    if (answer_) answer(*answer_);
    else kept = std::move(answer);  // never answered in time
  }

  int requests = 0;
  std::function<void(bool)> kept;

 private:
  Status status_;
  std::optional<bool> answer_;
};

TEST(GatedMicrophoneAuthorizer, AnswersFromTheStatusOrTheUser) {
  struct Case {
    const char* name;
    Status status;
    // Denied and restricted carry a yes here, so an authorizer that asked anyway would be caught
    // by a wrong result too.
    std::optional<bool> userAnswer;
    bool allowed;
    int requests;
  };
  const Case cases[] = {
      {"authorized", Status::authorized, std::nullopt, true, 0},
      {"denied is refused without asking", Status::denied, true, false, 0},
      {"restricted is refused without asking", Status::restricted, true, false, 0},
      {"undetermined, user allows", Status::notDetermined, true, true, 1},
      {"undetermined, user refuses", Status::notDetermined, false, false, 1},
      {"undetermined, never answered", Status::notDetermined, std::nullopt, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = std::make_shared<FakeGate>(c.status, c.userAnswer);
    GatedMicrophoneAuthorizer authorizer(gate);
    // Only the case without an answer uses up the 50 ms; it must then count as a refusal.
    EXPECT_EQ(authorizer.requestAccess(50ms), c.allowed);
    EXPECT_EQ(gate->requests, c.requests);
  }
}

TEST(GatedMicrophoneAuthorizer, AnAnswerAfterTheTimeoutIsDropped) {
  auto gate = std::make_shared<FakeGate>(Status::notDetermined, std::nullopt);
  {
    // Scoped so that the authorizer is destroyed while the gate still holds its callback.
    GatedMicrophoneAuthorizer authorizer(gate);
    EXPECT_FALSE(authorizer.requestAccess(20ms));
  }
  ASSERT_TRUE(gate->kept);
  gate->kept(true);  // the asker and the authorizer are gone; nothing breaks
}

TEST(GatedMicrophoneAuthorizer, TheLinuxDefaultAllowsAtOnce) {
  // Built without a gate, it has nobody to ask, and a timeout of zero leaves no time for waiting.
  GatedMicrophoneAuthorizer authorizer;
  EXPECT_TRUE(authorizer.requestAccess(0ms));
}

}  // namespace
}  // namespace welm
