/*
 * Builds engine dependencies in which scripts and the permission answer are copies, while the
 * clock, records and request counter stay shared with the test.
 */
#include "FakeDevices.h"

namespace welm::test {

namespace {

class ScriptedAuthorizer final : public MicrophoneAuthorizer {
 public:
  ScriptedAuthorizer(bool allow, std::shared_ptr<std::atomic<int>> asked) : allow_(allow), asked_(std::move(asked)) {}
  bool requestAccess(std::chrono::milliseconds) override {
    // A refused request counts too, and the answer comes at once whatever the timeout.
    ++*asked_;
    return allow_;
  }

 private:
  const bool allow_;
  const std::shared_ptr<std::atomic<int>> asked_;
};

}  // namespace

CaptureEngine::Dependencies FakeDevices::dependencies() const {
  CaptureEngine::Dependencies deps;
  deps.clock = clock;
  deps.authorizer = std::make_shared<ScriptedAuthorizer>(allowMicrophone, permissionAsked);
  // Capturing members by value instead of this lets the factories outlive the FakeDevices.
  deps.makeMicrophone = [clock = clock, script = mic, record = micRecord](const MicrophoneSource::Config& config) {
    return std::make_unique<FakeMicrophone>(config, clock, script, record);
  };
  deps.makeSystemAudio = [clock = clock, script = system, record = systemRecord](const SystemAudioSource::Config& config) {
    return std::make_unique<FakeSystemAudio>(config, clock, script, record);
  };
  return deps;
}

}  // namespace welm::test
