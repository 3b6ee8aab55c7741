#include "Captions/SpeechRecognizer.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace welm {

SpeechRecognizer::~SpeechRecognizer() {
  // A subclass must call finish() in its own destructor; this only guards a missed call.
  queue_.close();
  if (thread_.joinable()) thread_.join();
}

void SpeechRecognizer::startThread() {
  thread_ = std::thread([this] { run(); });
}

void SpeechRecognizer::run() {
  // Decoding runs below the capture threads: a slow decoder drops its own buffers, never audio.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  pthread_setname_np(pthread_self(), threadName);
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
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace welm
