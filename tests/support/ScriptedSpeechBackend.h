#pragma once
// A speech backend for tests: scripted locale lists, results, failures and download progress;
// records every buffer its recognizers decode. A recognizer can be held before it decodes, so
// tests can fill its queue.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Captions/SpeechBackend.h"
#include "Gate.h"

namespace welm::test {

class ScriptedSpeechBackend final : public SpeechBackend {
 public:
  struct Result {
    bool isFinal = false;
    std::string text;
  };
  // What the n-th recognizer made (0: me, 1: far side) does.
  struct Script {
    std::vector<Result> onFirstBuffer;   // reported after decoding the first buffer
    std::optional<std::string> failWith;  // reported through onError after the first buffer
    std::optional<std::string> finalAtEnd;  // the open utterance delivered by finish()
    bool failToMake = false;              // makeRecognizer throws engineFailed
  };

  std::vector<std::string> supported{"en-US"};
  std::vector<std::string> installed{"en-US"};
  std::vector<double> progress{1.0};
  bool installFails = false;
  std::vector<Script> scripts;
  PcmFormat recognizerFormat{16000, 1, AV_SAMPLE_FMT_S16};
  Gate* hold = nullptr;  // every recognizer passes it before it takes its first buffer
  Gate* holdEnd = nullptr;  // every recognizer passes it when its input has ended, in finish()

  bool available() const override { return true; }
  std::vector<std::string> supportedLocaleIDs() const override { return supported; }
  std::vector<std::string> installedLocaleIDs() const override { return installed; }
  std::optional<std::string> supportedEquivalent(const std::string& identifier) const override;
  void installAssets(const std::string& identifier, const std::function<void(double)>& report) override;
  std::unique_ptr<SpeechRecognizer> makeRecognizer(const std::string& identifier,
                                                   SpeechRecognizer::Handlers handlers) override;

  // Reports `result` from the n-th recognizer now, as if it had just decoded it; any thread.
  void say(std::size_t index, const Result& result);

  // The buffers decoded by the n-th recognizer, in order.
  std::vector<CaptionAudioBuffer> decoded(std::size_t index) const;
  int made() const;
  // The recognizers alive now, and the most that lived at once.
  int alive() const;
  int mostAlive() const;

 private:
  friend class ScriptedRecognizer;
  void record(std::size_t index, const CaptionAudioBuffer& buffer);
  void countAlive(int change);

  mutable std::mutex lock_;
  std::map<std::size_t, std::vector<CaptionAudioBuffer>> decoded_;
  std::map<std::size_t, SpeechRecognizer::Handlers> handlers_;
  int made_ = 0;
  int alive_ = 0;
  int mostAlive_ = 0;
};

}  // namespace welm::test
