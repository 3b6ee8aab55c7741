#include "Captions/SpeechRecognizer.h"

namespace welm {

SpeechRecognizer::~SpeechRecognizer() {
  // A subclass must call finish() in its own destructor; this only guards a missed call.
  queue_.close();
  releaseThread();
}

void SpeechRecognizer::startThread() {
  thread_ = DecodingThread::take();
  thread_->run([this] { run(); });
}

void SpeechRecognizer::run() {
  prepare();
  bool healthy = true;
  while (auto buffer = queue_.pop()) {
    if (healthy) healthy = decode(*buffer);
  }
  if (healthy) endOfInput();
}

void SpeechRecognizer::finish() {
  if (finished_.exchange(true)) return;
  queue_.close();
  releaseThread();
}

void SpeechRecognizer::releaseThread() {
  if (!thread_ || thread_->isCurrent()) return;
  thread_->wait();
  DecodingThread::giveBack(std::move(thread_));
}

}  // namespace welm
