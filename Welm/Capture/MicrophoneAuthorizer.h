#pragma once
// Whether the user lets the app record the microphone. Asked by the capture engine before it
// creates anything for a recording.
#include <chrono>

namespace welm {

class MicrophoneAuthorizer {
 public:
  virtual ~MicrophoneAuthorizer() = default;
  // True when recording is allowed. May ask the user and blocks the caller for at most `timeout`;
  // false when refused or unanswered in time. The thread that starts a recording.
  virtual bool requestAccess(std::chrono::milliseconds timeout) = 0;
};

}  // namespace welm
