#pragma once
// Each screen state has one clearly larger display text: the largest display size (26 points or
// more) against the largest other size, as a ratio and as a gap.
#include <string>
#include <vector>

namespace kvz::ScaleContrastAudit {

struct State {
  std::string place;
  std::vector<double> sizes;  // largest first

  std::vector<double> displaySizes() const;
  std::vector<double> otherSizes() const;
  // 0 when either list is empty or the largest other size is not above 0.
  double ratio() const;
  // 0 when either list is empty.
  double gap() const;

  friend bool operator==(const State&, const State&) = default;
};

inline constexpr double minimumRatio = 1.9;
inline constexpr double minimumGap = 12;

const std::vector<State>& states();

}  // namespace kvz::ScaleContrastAudit
