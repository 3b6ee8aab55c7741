#pragma once
// Two capture engines recording the same sound server side by side, one without voice processing
// and one with it, so that what the echo canceller adds shows against the plain recording.
#include <string>

#include "../Engine/CaptureEngineTestSupport.h"
#include "Capture/SoundServer/SoundServerSources.h"

namespace welm::test {

struct SideBySideEngines {
  explicit SideBySideEngines(const std::string& server)
      : plain(withoutVoiceProcessing(), soundServerSources({}, server)),
        processed(engineOptions(false), soundServerSources({}, server)) {}

  void start() {
    plain.start(CaptureEngine::makeSessionID());
    processed.start(CaptureEngine::makeSessionID());
  }

  CaptureEngine plain;
  CaptureEngine processed;

 private:
  static CaptureEngine::Options withoutVoiceProcessing() {
    auto options = engineOptions(false);
    options.voiceProcessing = false;
    return options;
  }
};

}  // namespace welm::test
