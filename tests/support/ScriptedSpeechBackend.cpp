/*
 * Plays scripted results through real recognizer objects, so tests control what is heard and when.
 * The backend numbers recognizers from 0 as they are made and gives each the script at that index.
 * A recognizer writes its buffers and its lifetime back to the backend, which keeps them by index
 * under lock_. The public settings are read without that lock, so they should be in place before
 * recognizers run.
 */
#include "ScriptedSpeechBackend.h"

#include <algorithm>

#include "Captions/CaptionError.h"

namespace welm::test {

class ScriptedRecognizer final : public SpeechRecognizer {
 public:
  ScriptedRecognizer(std::shared_ptr<ScriptedSpeechBackend> backend, std::size_t index,
                     ScriptedSpeechBackend::Script script, Handlers handlers)
      : SpeechRecognizer(std::move(handlers)), backend_(std::move(backend)), index_(index), script_(std::move(script)) {
    backend_->countAlive(1);
    // Last, so that the counted recognizer has all its fields set before its overrides can run on
    // the thread.
    startThread();
  }
  ~ScriptedRecognizer() override {
    // Called here rather than left to the base destructor, because by then endOfInput() and the
    // fields it reads would be gone. The count drops only after the input has ended.
    finish();
    backend_->countAlive(-1);
  }

  PcmFormat format() const override { return backend_->recognizerFormat; }

 protected:
  void prepare() override {
    if (backend_->hold != nullptr) backend_->hold->pass();
  }
  bool decode(const CaptionAudioBuffer& buffer) override {
    backend_->record(index_, buffer);
    // The script plays once: later buffers are recorded and report nothing.
    if (!first_) return true;
    first_ = false;
    for (const auto& result : script_.onFirstBuffer) {
      (result.isFinal ? handlers().onFinal : handlers().onVolatile)(result.text);
    }
    if (script_.failWith) {
      handlers().onError(*script_.failWith);
      return false;
    }
    return true;
  }
  void endOfInput() override {
    if (backend_->holdEnd != nullptr) backend_->holdEnd->pass();
    if (script_.finalAtEnd) handlers().onFinal(*script_.finalAtEnd);
  }

 private:
  std::shared_ptr<ScriptedSpeechBackend> backend_;
  std::size_t index_;
  ScriptedSpeechBackend::Script script_;
  bool first_ = true;
};

std::optional<std::string> ScriptedSpeechBackend::supportedEquivalent(const std::string& identifier) const {
  for (const auto& id : supported) {
    if (id == identifier) return id;
  }
  return std::nullopt;
}

void ScriptedSpeechBackend::installAssets(const std::string& identifier, const std::function<void(double)>& report) {
  // Throws before any progress is reported, both for an unknown locale and for a scripted failure.
  if (!supportedEquivalent(identifier) || installFails) throw CaptionError::downloadFailed(identifier);
  for (const double fraction : progress) report(fraction);
}

std::unique_ptr<SpeechRecognizer> ScriptedSpeechBackend::makeRecognizer(const std::string&,
                                                                         SpeechRecognizer::Handlers handlers) {
  std::size_t index = 0;
  {
    std::lock_guard guard(lock_);
    index = static_cast<std::size_t>(made_++);
  }
  // Recognizers beyond the end of the list get an empty script: with one entry in scripts, index 1
  // only records its buffers.
  const Script script = index < scripts.size() ? scripts[index] : Script{};
  // The index is already used up, so a failed attempt counts in made() and the next call gets the
  // next script.
  if (script.failToMake) throw CaptionError::engineFailed("scripted failure");
  {
    std::lock_guard guard(lock_);
    // Copied before the handlers are moved into the recognizer, so say() can report through them
    // later.
    handlers_[index] = handlers;
  }
  // shared_from_this() needs the backend to be owned by a shared_ptr. The recognizer then shares
  // that ownership, so the backend outlives it.
  return std::make_unique<ScriptedRecognizer>(std::static_pointer_cast<ScriptedSpeechBackend>(shared_from_this()), index,
                                              script, std::move(handlers));
}

void ScriptedSpeechBackend::countAlive(int change) {
  std::lock_guard guard(lock_);
  alive_ += change;
  // The peak never falls: changes of +1, +1, -1 leave alive_ at 1 and mostAlive_ at 2.
  mostAlive_ = std::max(mostAlive_, alive_);
}

int ScriptedSpeechBackend::alive() const {
  std::lock_guard guard(lock_);
  return alive_;
}

int ScriptedSpeechBackend::mostAlive() const {
  std::lock_guard guard(lock_);
  return mostAlive_;
}

void ScriptedSpeechBackend::record(std::size_t index, const CaptionAudioBuffer& buffer) {
  std::lock_guard guard(lock_);
  decoded_[index].push_back(buffer);
}

void ScriptedSpeechBackend::say(std::size_t index, const Result& result) {
  SpeechRecognizer::Handlers handlers;
  {
    std::lock_guard guard(lock_);
    const auto found = handlers_.find(index);
    if (found == handlers_.end()) return;
    // Copied so that the call happens after the lock is released: a handler that asks for made()
    // or decoded() would otherwise deadlock on lock_.
    handlers = found->second;
  }
  const auto& report = result.isFinal ? handlers.onFinal : handlers.onVolatile;
  if (report) report(result.text);
}

std::vector<CaptionAudioBuffer> ScriptedSpeechBackend::decoded(std::size_t index) const {
  std::lock_guard guard(lock_);
  const auto found = decoded_.find(index);
  return found == decoded_.end() ? std::vector<CaptionAudioBuffer>{} : found->second;
}

int ScriptedSpeechBackend::made() const {
  std::lock_guard guard(lock_);
  return made_;
}

}  // namespace welm::test
