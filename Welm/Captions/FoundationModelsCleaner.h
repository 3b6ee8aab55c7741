#pragma once
// The on-device cleaner: repairs each caption line of a chunk with the language model in a
// session of its own, keeps a line raw wherever the answer fails the on-device guard, and writes
// the running summary last. Only the model's unavailability is thrown ("on_device_unavailable");
// failed answers keep the raw line or the previous summary. Main thread.
#include <memory>

#include "Captions/LanguageModel.h"
#include "Captions/LiveCleanupOnDevice.h"

namespace welm {

class FoundationModelsCleaner final : public LiveCleanupOnDevice {
 public:
  explicit FoundationModelsCleaner(std::shared_ptr<LanguageModel> model);

  bool isAvailable() const override;
  QCoro::Task<kvz::LiveCleanupResponse> clean(std::vector<kvz::LiveCleanupLine> lines, std::string locale,
                                                std::optional<std::string> previousSummary) override;

  // The new summary of `paragraphs`; the previous one (or "") when there is nothing to summarise
  // or the model fails or answers blank. Never throws.
  static QCoro::Task<std::string> summarise(std::vector<kvz::LiveCleanupResponse::Paragraph> paragraphs,
                                            std::shared_ptr<LanguageModel> model, bool korean,
                                            std::optional<std::string> previousSummary);

 private:
  std::shared_ptr<LanguageModel> model_;
};

}  // namespace welm
