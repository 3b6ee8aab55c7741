#pragma once
// Capture engine dependencies made of fakes: a scripted microphone and far-side source on an
// adjustable host clock, and a permission answer. Tests script them before start and read their
// records while the engine owns the sources.
#include <memory>

#include "AdjustableHostClock.h"
#include "Capture/CaptureEngine.h"
#include "FakeMicrophone.h"
#include "FakeSystemAudio.h"

namespace welm::test {

class FakeDevices {
 public:
  FakeMicrophone::Script mic;
  FakeSystemAudio::Script system;
  bool allowMicrophone = true;

  std::shared_ptr<AdjustableHostClock> clock = std::make_shared<AdjustableHostClock>();
  std::shared_ptr<FakeMicrophone::Record> micRecord = std::make_shared<FakeMicrophone::Record>();
  std::shared_ptr<FakeSystemAudio::Record> systemRecord = std::make_shared<FakeSystemAudio::Record>();
  std::shared_ptr<std::atomic<int>> permissionAsked = std::make_shared<std::atomic<int>>(0);

  // The scripts are copied now; change them before calling this.
  CaptureEngine::Dependencies dependencies() const;
};

}  // namespace welm::test
