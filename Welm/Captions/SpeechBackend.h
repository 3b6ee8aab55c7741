#pragma once
// The recognition library behind the caption engine: its locale lists, model installation and
// one recognizer per speaker. Calls may block (a model load takes a while); the engine makes them
// on a worker thread. Failures are thrown as CaptionError.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Captions/SpeechRecognizer.h"

namespace welm {

// Owned by shared pointers: a recognizer keeps its backend alive until it is destroyed, on whatever
// thread that happens.
class SpeechBackend : public std::enable_shared_from_this<SpeechBackend> {
 public:
  virtual ~SpeechBackend() = default;

  // Library and model present: captions can run at all.
  virtual bool available() const = 0;
  virtual std::vector<std::string> supportedLocaleIDs() const = 0;
  virtual std::vector<std::string> installedLocaleIDs() const = 0;
  // The supported identifier equivalent to `identifier`, if any.
  virtual std::optional<std::string> supportedEquivalent(const std::string& identifier) const = 0;
  // Makes the model of `identifier` ready, reporting fractions 0…1 on any thread.
  virtual void installAssets(const std::string& identifier, const std::function<void(double)>& progress) = 0;
  // A running recognizer for a supported identifier.
  virtual std::unique_ptr<SpeechRecognizer> makeRecognizer(const std::string& identifier,
                                                           SpeechRecognizer::Handlers handlers) = 0;
};

}  // namespace welm
