/*
 * Paces volatile captions and cuts speech into utterances by audio time. When afterChunk sets
 * endUtterance, the utterance stays open until the caller passes its final text to finish.
 */
#include "KVZCore/Captions/CaptionSegmenter.h"

namespace kvz {

CaptionSegmentStep CaptionSegmenter::afterChunk(std::int64_t audioMs, bool inSpeech, std::string_view partial) {
  CaptionSegmentStep step;
  if (!inUtterance_) {
    if (!inSpeech) return step;
    inUtterance_ = true;
    speechStartMs_ = audioMs;
  }
  // Speech that began at 1000 ms is cut at 16000 ms.
  if (!inSpeech || audioMs - speechStartMs_ >= maxUtteranceMs) {
    step.endUtterance = true;
    return step;
  }
  const bool changed = !partial.empty() && partial != lastVolatileText_;
  const bool due = !lastVolatileMs_ || audioMs - *lastVolatileMs_ >= volatileIntervalMs;
  // A change that comes too early is not recorded, so a later chunk can still show it.
  if (changed && due) {
    lastVolatileText_ = std::string(partial);
    lastVolatileMs_ = audioMs;
    volatileOpen_ = true;
    step.volatileText = lastVolatileText_;
  }
  return step;
}

std::optional<std::string> CaptionSegmenter::finish(std::string_view finalText) {
  // Saved before the reset, because it decides whether an empty final is delivered.
  const bool hadVolatile = volatileOpen_;
  inUtterance_ = false;
  lastVolatileMs_.reset();
  lastVolatileText_.clear();
  volatileOpen_ = false;
  if (finalText.empty() && !hadVolatile) return std::nullopt;
  return std::string(finalText);
}

}  // namespace kvz
