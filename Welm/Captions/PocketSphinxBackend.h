#pragma once
// The speech backend over libpocketsphinx and its US English model (folder fixed at build time).
// Supported = installed = ["en-US"] when library and model are present; "en_US" and "en" in any
// letter case find it, every other identifier is unsupported. Nothing is ever downloaded.
// A decoder is loaded on a thread of its own while the (worker) caller waits, and once loaded is kept
// while the backend lives: a recognizer returns its decoder to a pool when it ends, and the backend
// frees the pool.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Captions/SpeechBackend.h"

struct ps_decoder_s;

namespace welm {

class PocketSphinxBackend final : public SpeechBackend {
 public:
  explicit PocketSphinxBackend(std::string modelDir = defaultModelDir());
  ~PocketSphinxBackend() override;
  static std::string defaultModelDir();
  // One shared instance over the built-in model folder.
  static std::shared_ptr<PocketSphinxBackend> shared();

  bool available() const override { return available_; }
  std::vector<std::string> supportedLocaleIDs() const override;
  std::vector<std::string> installedLocaleIDs() const override;
  std::optional<std::string> supportedEquivalent(const std::string& identifier) const override;
  void installAssets(const std::string& identifier, const std::function<void(double)>& progress) override;
  std::unique_ptr<SpeechRecognizer> makeRecognizer(const std::string& identifier,
                                                   SpeechRecognizer::Handlers handlers) override;

  // The application is ending: callers waiting for a load fail at once, and so do later ones that
  // find no pooled decoder. A load under way cannot be interrupted; it ends in the pool.
  void abandonLoads();

  // Used by the recognizers.
  ps_decoder_s* takeDecoder();
  void giveBack(ps_decoder_s* decoder);

 private:
  ps_decoder_s* loadDecoder() const;
  bool abandonedLoads();

  std::string modelDir_;
  bool available_ = false;
  std::mutex poolLock_;
  std::condition_variable loadEnded_;
  bool abandoned_ = false;
  std::vector<ps_decoder_s*> idle_;
};

}  // namespace welm
