#pragma once
// The warning a recording shows after 20 seconds of silence on a channel. Used like an enum:
// `SilenceWarning::micSilent`, `switch (warning)`.
#include <cstddef>
#include <functional>
#include <optional>

namespace kvz {

class SilenceWarning {
 public:
  enum Value {
    systemSilent,  // the far side
    micSilent,     // the user's microphone
    bothSilent,
  };

  static constexpr double micThreshold = 20;
  static constexpr double systemThreshold = 20;

  constexpr SilenceWarning(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }          // NOLINT(google-explicit-constructor)

  // A channel counts as silent from its threshold on; a NaN duration never counts.
  static std::optional<SilenceWarning> evaluate(double micSilentSeconds, double systemSilentSeconds);

 private:
  Value value_;
};

}  // namespace kvz

template <>
struct std::hash<kvz::SilenceWarning> {
  std::size_t operator()(kvz::SilenceWarning warning) const noexcept {
    return std::hash<int>{}(static_cast<int>(static_cast<kvz::SilenceWarning::Value>(warning)));
  }
};
