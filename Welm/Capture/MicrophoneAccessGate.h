#pragma once
// The platform's microphone permission, as the authorizer sees it: a status, and a request that
// asks the user and answers later (or never).
#include <functional>

namespace welm {

class MicrophoneAccessGate {
 public:
  enum class Status { notDetermined, restricted, denied, authorized };

  virtual ~MicrophoneAccessGate() = default;
  // Any thread.
  virtual Status status() const = 0;
  // Asks the user. `answer` is called at most once, on any thread, possibly after the asker gave up.
  virtual void request(std::function<void(bool granted)> answer) = 0;
};

// Linux desktops have no microphone permission gate: the sound server lets the user's own
// programs record. Always authorized.
class OpenMicrophoneGate final : public MicrophoneAccessGate {
 public:
  Status status() const override { return Status::authorized; }
  void request(std::function<void(bool)> answer) override { answer(true); }
};

}  // namespace welm
