#pragma once
// One caption run's recognition: a recognizer per speaker (me, then the far side), made on a
// worker thread through the speech backend, with its results brought to the main thread.
// Main thread only; kept in a shared_ptr by whoever runs it.
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Captions/CaptionLane.h"
#include "Captions/SpeechBackend.h"
#include "KVZCore/Captions/CaptionSpeaker.h"
#include "Platform/SharedCourier.h"

namespace welm {

class CaptionSpeechEngine final {
 public:
  struct Handlers {
    std::function<void(kvz::CaptionSpeaker, std::string)> onVolatile;
    std::function<void(kvz::CaptionSpeaker, std::string)> onFinal;
    std::function<void(std::string)> onError;
  };
  struct Started {
    PcmFormat format;
    std::map<kvz::CaptionSpeaker, CaptionLane::Sink> sinks;
  };

  explicit CaptionSpeechEngine(std::shared_ptr<SpeechBackend> backend);
  // Joins the recognizers' threads still running (no final delivered, nothing reported).
  ~CaptionSpeechEngine();
  CaptionSpeechEngine(const CaptionSpeechEngine&) = delete;
  CaptionSpeechEngine& operator=(const CaptionSpeechEngine&) = delete;

  // Throws CaptionError. Recognizers already made stay in the engine on failure.
  static QCoro::Task<Started> start(std::shared_ptr<CaptionSpeechEngine> engine, std::string localeIdentifier,
                                    Handlers handlers);
  // Closes every input, drops what waits, delivers the open finals, joins; no onError.
  static QCoro::Task<> shutdown(std::shared_ptr<CaptionSpeechEngine> engine);

  std::size_t recognizerCount() const { return recognizers_.size(); }
  // Settles once this engine and every recognizer it made are gone, their models given back to
  // the backend; any thread may end it.
  QFuture<void> released() { return released_.promise.future(); }
  std::int64_t dropped() const;

  // Operations of the backend that need no engine; they run on a worker thread.
  static QCoro::Task<std::vector<std::string>> supportedLocaleIDs(std::shared_ptr<SpeechBackend> backend);
  static QCoro::Task<std::vector<std::string>> installedLocaleIDs(std::shared_ptr<SpeechBackend> backend);
  // Throws CaptionError; `progress` is called on any thread.
  static QCoro::Task<> installAssets(std::shared_ptr<SpeechBackend> backend, std::string localeIdentifier,
                                     std::function<void(double)> progress);

 private:
  struct ReleaseNotice {
    ReleaseNotice() { promise.start(); }
    ~ReleaseNotice() { promise.finish(); }
    QPromise<void> promise;
  };

  // First, so it settles after every other member, the recognizers among them, is gone.
  ReleaseNotice released_;
  std::shared_ptr<SpeechBackend> backend_;
  std::vector<std::shared_ptr<SpeechRecognizer>> recognizers_;
  // Posted results hold it weakly: an engine that is gone delivers nothing more.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Brings the recognizers' results to the main thread; their handlers share it.
  std::shared_ptr<Courier> courier_;
};

}  // namespace welm
