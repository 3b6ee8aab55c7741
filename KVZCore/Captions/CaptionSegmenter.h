#pragma once
// When a recognizer's running hypothesis becomes volatile caption text and when an utterance ends.
// Fed once per decoded chunk with the lane's audio clock; pure, one per speaker.
//
// - A changed, non-empty partial becomes volatile text, at most once every 250 ms of audio.
// - An utterance ends at the change from speech to silence, or after 15 s of unbroken speech, so
//   that a continuous talker still gets final lines.
// - The final text of an ended utterance is delivered when it is not empty; an empty final is
//   delivered only when a volatile line is open (it clears that line).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvz {

struct CaptionSegmentStep {
  std::optional<std::string> volatileText;  // show this as the speaker's volatile line
  bool endUtterance = false;                // close the utterance and ask for its final text
};

class CaptionSegmenter {
 public:
  static constexpr std::int64_t volatileIntervalMs = 250;
  static constexpr std::int64_t maxUtteranceMs = 15000;

  // `audioMs`: the lane's audio time at the end of the chunk; `inSpeech`: the recognizer's voice
  // detection after the chunk; `partial`: its current hypothesis of the open utterance.
  CaptionSegmentStep afterChunk(std::int64_t audioMs, bool inSpeech, std::string_view partial);

  // The utterance was closed with this final text: the text to deliver, if any. Resets the state
  // for the next utterance.
  std::optional<std::string> finish(std::string_view finalText);

  bool inUtterance() const { return inUtterance_; }
  bool volatileOpen() const { return volatileOpen_; }

 private:
  bool inUtterance_ = false;
  std::int64_t speechStartMs_ = 0;
  std::optional<std::int64_t> lastVolatileMs_;
  std::string lastVolatileText_;
  bool volatileOpen_ = false;
};

}  // namespace kvz
