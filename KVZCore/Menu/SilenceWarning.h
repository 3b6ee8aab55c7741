#pragma once
// The warning a recording shows after 20 seconds of silence on a channel. Used like an enum:
// `MacSilenceWarning::micSilent`, `switch (warning)`.
#include <cstddef>
#include <functional>
#include <optional>

namespace kvz {

class MacSilenceWarning {
 public:
  enum Value {
    systemSilent,  // the far side
    micSilent,     // the user's microphone
    bothSilent,
  };

  static constexpr double micThreshold = 20;
  static constexpr double systemThreshold = 20;

  constexpr MacSilenceWarning(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }          // NOLINT(google-explicit-constructor)

  // A channel counts as silent from its threshold on; a NaN duration never counts.
  static std::optional<MacSilenceWarning> evaluate(double micSilentSeconds, double systemSilentSeconds);

 private:
  Value value_;
};

}  // namespace kvz

template <>
struct std::hash<kvz::MacSilenceWarning> {
  std::size_t operator()(kvz::MacSilenceWarning warning) const noexcept {
    return std::hash<int>{}(static_cast<int>(static_cast<kvz::MacSilenceWarning::Value>(warning)));
  }
};
