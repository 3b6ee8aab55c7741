#pragma once
// One speaker's recognizer: takes audio in the format it names through `push` (never waits) and
// decodes it on a decoding thread lent to it for its life. Results and errors are reported through
// `Handlers` from that thread. `finish` closes the input, drops what still waits, delivers the open
// utterance's final text and waits for the thread to be done with it; it reports no error.
#include <atomic>
#include <functional>
#include <string>
#include <memory>

#include "Captions/CaptionBufferQueue.h"
#include "Captions/DecodingThread.h"

namespace welm {

class SpeechRecognizer {
 public:
  struct Handlers {
    std::function<void(std::string)> onVolatile;
    std::function<void(std::string)> onFinal;
    std::function<void(std::string)> onError;
  };

  virtual ~SpeechRecognizer();

  virtual PcmFormat format() const = 0;
  void push(CaptionAudioBuffer buffer) { queue_.push(std::move(buffer)); }
  void finish();
  // The first half of finish(): closes the input and drops what waits, without waiting.
  void closeInput() { queue_.close(); }
  std::int64_t dropped() const { return queue_.dropped(); }

 protected:
  explicit SpeechRecognizer(Handlers handlers) : handlers_(std::move(handlers)) {}

  // Starts decoding on a lent thread; called by the subclass once it is ready.
  void startThread();
  // On the decoding thread, before the first buffer is taken (a model load, for example).
  virtual void prepare() {}
  // On the decoding thread: one buffer; false ends decoding after an error was reported.
  virtual bool decode(const CaptionAudioBuffer& buffer) = 0;
  // On the decoding thread, after the input was closed: deliver the open utterance.
  virtual void endOfInput() = 0;

  const Handlers& handlers() const { return handlers_; }
  // Audio the queue dropped while decoding lagged behind, in frames of `format()`.
  std::int64_t droppedFrames() const { return queue_.droppedFrames(); }

 private:
  void run();
  // Waits for the lent thread to return from run() and gives it back.
  void releaseThread();

  Handlers handlers_;
  CaptionBufferQueue queue_;
  std::unique_ptr<DecodingThread> thread_;
  std::atomic<bool> finished_{false};
};

}  // namespace welm
