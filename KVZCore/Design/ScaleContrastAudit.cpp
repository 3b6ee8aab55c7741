#include "KVZCore/Design/ScaleContrastAudit.h"

#include <algorithm>

#include "KVZCore/Design/TypeScale.h"

namespace kvz::ScaleContrastAudit {

namespace {

std::vector<double> select(const std::vector<double>& sizes, bool display) {
  std::vector<double> out;
  for (const double size : sizes) {
    if ((size >= TypeScale::displayMinimum) == display) out.push_back(size);
  }
  return out;
}

double largest(const std::vector<double>& sizes) { return *std::max_element(sizes.begin(), sizes.end()); }

}  // namespace

std::vector<double> State::displaySizes() const { return select(sizes, true); }

std::vector<double> State::otherSizes() const { return select(sizes, false); }

double State::ratio() const {
  const auto display = displaySizes();
  const auto other = otherSizes();
  if (display.empty() || other.empty() || !(largest(other) > 0)) return 0;
  return largest(display) / largest(other);
}

double State::gap() const {
  const auto display = displaySizes();
  const auto other = otherSizes();
  if (display.empty() || other.empty()) return 0;
  return largest(display) - largest(other);
}

const std::vector<State>& states() {
  static const std::vector<State> list{
      {"메뉴, 녹음 중 (타이머가 하나 크게)", {40, 14.08, 11, 13, 11, 13}},
      {"메뉴, 대기 중 (녹음 시작 블록이 하나 크게)", {27, 14.08, 11, 13, 11, 13}},
      {"회의록 창, 불러온 상태 (제목이 하나 크게)", {30, 11, 15, 13, 13}},
      {"회의록 창, 아주 긴 제목 (두 줄 뒤 꼬리 생략)", {30, 11, 15, 13, 13}},
  };
  return list;
}

}  // namespace kvz::ScaleContrastAudit
