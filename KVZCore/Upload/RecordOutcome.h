#pragma once
// What the user is to see after a failed recording request: a fixed message, the paywall, or the
// quota-exhausted state.
#include <optional>
#include <string>
#include <utility>

namespace kvz {

class RecordOutcome {
 public:
  enum class Kind { message, paywall, quotaExhausted };

  static RecordOutcome message(std::string text) { return RecordOutcome(Kind::message, std::move(text)); }
  static RecordOutcome paywall() { return RecordOutcome(Kind::paywall, {}); }
  static RecordOutcome quotaExhausted() { return RecordOutcome(Kind::quotaExhausted, {}); }

  Kind kind() const { return kind_; }
  // The text to show; set only for `message`.
  const std::optional<std::string>& text() const { return text_; }

  // Same alternative and, for `message`, canonically equal texts.
  friend bool operator==(const RecordOutcome& a, const RecordOutcome& b);

 private:
  RecordOutcome(Kind kind, std::optional<std::string> text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::optional<std::string> text_;
};

}  // namespace kvz
