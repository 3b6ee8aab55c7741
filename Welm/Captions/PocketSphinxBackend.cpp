#include "Captions/PocketSphinxBackend.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <thread>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include "Captions/CaptionError.h"
#include "KVZCore/Captions/CaptionSegmenter.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcSpeech, "co.quorvanelab.kvz.Captions")

constexpr const char* kLocale = "en-US";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class PocketSphinxRecognizer final : public SpeechRecognizer {
 public:
  PocketSphinxRecognizer(std::shared_ptr<PocketSphinxBackend> backend, ps_decoder_t* decoder, Handlers handlers)
      : SpeechRecognizer(std::move(handlers)), backend_(std::move(backend)), decoder_(decoder) {
    startThread();
  }
  ~PocketSphinxRecognizer() override {
    finish();
    // Only after a decoding error; otherwise the utterance was closed on the decoding thread.
    if (uttOpen_) ps_end_utt(decoder_);
    backend_->giveBack(decoder_);
  }

  PcmFormat format() const override { return {16000, 1, AV_SAMPLE_FMT_S16}; }

 protected:
  bool decode(const CaptionAudioBuffer& buffer) override {
    if (buffer.format != format() || buffer.frames <= 0) return true;
    const auto* samples = reinterpret_cast<const int16*>(buffer.bytes.data());
    if (ps_process_raw(decoder_, samples, static_cast<size_t>(buffer.frames), FALSE, FALSE) < 0) {
      qCWarning(lcSpeech, "speech decoder failed on a block");
      handlers().onError(CaptionError::engineFailed("decoding").localizedDescription());
      return false;
    }
    // Counted in frames: blocks of a resampled lane are not whole milliseconds. Audio dropped
    // while decoding lagged counts too: a line spans the meeting's time, so on a busy machine it
    // still ends within its longest length instead of growing until the decoder catches up.
    framesDecoded_ += buffer.frames;
    audioMs_ = (framesDecoded_ + droppedFrames()) * 1000 / 16000;
    const bool inSpeech = ps_get_in_speech(decoder_) != 0;
    // A hypothesis costs a search of its own: ask for one only when a volatile line may be due.
    std::string partial;
    if (inSpeech && audioMs_ - lastPartialMs_ >= kvz::CaptionSegmenter::volatileIntervalMs) {
      partial = hypothesis();
      lastPartialMs_ = audioMs_;
    }
    const auto step = segmenter_.afterChunk(audioMs_, inSpeech, partial);
    if (step.volatileText) handlers().onVolatile(*step.volatileText);
    if (step.endUtterance) endUtterance(true);
    return true;
  }
  // The decoder's every call runs on the decoding thread, whose allocator arena keeps what the
  // decoder frees for its next utterance; a worker's arena would keep it after the worker ended.
  void prepare() override { uttOpen_ = ps_start_utt(decoder_) >= 0; }
  void endOfInput() override {
    if (segmenter_.inUtterance()) {
      endUtterance(false);
    } else if (uttOpen_) {
      ps_end_utt(decoder_);
      uttOpen_ = false;
    }
  }

 private:
  std::string hypothesis() {
    int32 score = 0;
    const char* text = ps_get_hyp(decoder_, &score);
    return text == nullptr ? std::string() : std::string(text);
  }
  void endUtterance(bool restart) {
    ps_end_utt(decoder_);
    uttOpen_ = false;
    const auto text = segmenter_.finish(hypothesis());
    if (restart) uttOpen_ = ps_start_utt(decoder_) >= 0;
    if (text) handlers().onFinal(*text);
  }

  std::shared_ptr<PocketSphinxBackend> backend_;
  ps_decoder_t* decoder_;
  kvz::CaptionSegmenter segmenter_;
  std::int64_t framesDecoded_ = 0;
  std::int64_t audioMs_ = 0;
  std::int64_t lastPartialMs_ = -kvz::CaptionSegmenter::volatileIntervalMs;
  bool uttOpen_ = false;
};

}  // namespace

std::string PocketSphinxBackend::defaultModelDir() { return WELM_SPEECH_MODEL_DIR; }

std::shared_ptr<PocketSphinxBackend> PocketSphinxBackend::shared() {
  // Never destroyed: the model is kept for the life of the process, and freeing its decoders
  // (hundreds of MiB in many small pieces) would only delay the process's end.
  static const auto* backend = new std::shared_ptr<PocketSphinxBackend>(std::make_shared<PocketSphinxBackend>());
  return *backend;
}

// Every recognizer holds the backend, so none is left to give a decoder back; the lock orders the
// last hand-back (on a worker thread) before the pool is freed.
PocketSphinxBackend::~PocketSphinxBackend() {
  const std::lock_guard lock(poolLock_);
  for (ps_decoder_t* decoder : idle_) ps_free(decoder);
  idle_.clear();
}

PocketSphinxBackend::PocketSphinxBackend(std::string modelDir) : modelDir_(std::move(modelDir)) {
  namespace fs = std::filesystem;
  std::error_code error;
  available_ = fs::is_regular_file(fs::path(modelDir_) / "en-us" / "mdef", error) &&
               fs::is_regular_file(fs::path(modelDir_) / "en-us.lm.bin", error) &&
               fs::is_regular_file(fs::path(modelDir_) / "cmudict-en-us.dict", error);
}

std::vector<std::string> PocketSphinxBackend::supportedLocaleIDs() const {
  return available_ ? std::vector<std::string>{kLocale} : std::vector<std::string>{};
}

std::vector<std::string> PocketSphinxBackend::installedLocaleIDs() const { return supportedLocaleIDs(); }

std::optional<std::string> PocketSphinxBackend::supportedEquivalent(const std::string& identifier) const {
  const auto id = lower(identifier);
  if (available_ && (id == "en-us" || id == "en_us" || id == "en")) return std::string(kLocale);
  return std::nullopt;
}

void PocketSphinxBackend::installAssets(const std::string& identifier, const std::function<void(double)>& progress) {
  if (!supportedEquivalent(identifier)) throw CaptionError::downloadFailed(identifier);
  progress(1.0);
}

std::unique_ptr<SpeechRecognizer> PocketSphinxBackend::makeRecognizer(const std::string& identifier,
                                                                       SpeechRecognizer::Handlers handlers) {
  if (!supportedEquivalent(identifier)) throw CaptionError::localeUnsupported(identifier);
  ps_decoder_t* decoder = takeDecoder();
  if (decoder == nullptr) {
    throw CaptionError::engineFailed(abandonedLoads() ? std::string("the application is ending")
                                                      : "the speech model " + modelDir_ + " cannot be loaded");
  }
  return std::make_unique<PocketSphinxRecognizer>(std::static_pointer_cast<PocketSphinxBackend>(shared_from_this()),
                                                  decoder, std::move(handlers));
}

void PocketSphinxBackend::abandonLoads() {
  {
    std::lock_guard guard(poolLock_);
    abandoned_ = true;
  }
  loadEnded_.notify_all();
}

bool PocketSphinxBackend::abandonedLoads() {
  std::lock_guard guard(poolLock_);
  return abandoned_;
}

ps_decoder_t* PocketSphinxBackend::takeDecoder() {
  std::unique_lock lock(poolLock_);
  if (!idle_.empty()) {
    auto* decoder = idle_.back();
    idle_.pop_back();
    return decoder;
  }
  if (abandoned_) return nullptr;
  // Loading takes seconds, far longer on a busy machine, and cannot be interrupted. On a thread of
  // its own, not joined by anyone, it cannot hold up a quit: the application's end stops the wait
  // and leaves the load to finish into the pool (or to end with the process).
  struct Load {
    ps_decoder_t* decoder = nullptr;
    bool ended = false;
  };
  auto load = std::make_shared<Load>();
  auto self = std::static_pointer_cast<PocketSphinxBackend>(shared_from_this());
  std::thread([self, load] {
    ps_decoder_t* decoder = self->loadDecoder();
    {
      std::lock_guard guard(self->poolLock_);
      if (self->abandoned_ && decoder != nullptr) {
        self->idle_.push_back(decoder);
      } else {
        load->decoder = decoder;
      }
      load->ended = true;
    }
    self->loadEnded_.notify_all();
  }).detach();
  loadEnded_.wait(lock, [&] { return load->ended || abandoned_; });
  return load->decoder;
}

ps_decoder_t* PocketSphinxBackend::loadDecoder() const {
  // The library's log is process-wide: silenced once here. A "-logfn" per decoder would reopen it
  // on every decoder's thread, closing the file under another one still starting.
  static std::once_flag silenced;
  std::call_once(silenced, [] { err_set_logfp(nullptr); });
  const std::string hmm = modelDir_ + "/en-us", lm = modelDir_ + "/en-us.lm.bin",
                    dict = modelDir_ + "/cmudict-en-us.dict";
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(),
                                 // Narrower beams and no second pass at an utterance's end: a decoder
                                 // per speaker must keep up with live audio while only 64 blocks
                                 // (about 0.6 s) may wait for it.
                                 "-maxhmmpf", "3000", "-maxwpf", "10", "-pl_window", "0", "-fwdflat", "no",
                                 "-bestpath", "no", nullptr);
  if (config == nullptr) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);
  if (decoder == nullptr) qCWarning(lcSpeech, "cannot load the speech model from %s", modelDir_.c_str());
  return decoder;
}

void PocketSphinxBackend::giveBack(ps_decoder_t* decoder) {
  std::lock_guard guard(poolLock_);
  idle_.push_back(decoder);
}

}  // namespace welm
