#pragma once
// The microphone permission check before a recording: authorized goes ahead at once, denied or
// restricted is refused without asking, and an undetermined status asks the user and waits for
// the answer up to the timeout. An answer that comes later is dropped.
#include <memory>

#include "Capture/MicrophoneAuthorizer.h"
#include "Capture/MicrophoneAccessGate.h"

namespace welm {

class GatedMicrophoneAuthorizer final : public MicrophoneAuthorizer {
 public:
  explicit GatedMicrophoneAuthorizer(std::shared_ptr<MicrophoneAccessGate> gate = std::make_shared<OpenMicrophoneGate>());

  bool requestAccess(std::chrono::milliseconds timeout) override;

 private:
  std::shared_ptr<MicrophoneAccessGate> gate_;
};

}  // namespace welm
