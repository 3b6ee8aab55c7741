#include "KVZCore/Design/TextContrastAudit.h"

#include "KVZCore/Design/Contrast.h"
#include "KVZCore/Design/DesignTokens.h"

namespace kvz::TextContrastAudit {

namespace T = DesignTokens;

namespace {

PackedRgb wash(bool dark, double alpha) {
  return Contrast::blend(T::amber.value(dark), T::popoverBackground.value(dark), alpha);
}

}  // namespace

double Pair::ratio() const { return Contrast::contrastRatio(text, background); }

std::vector<Pair> primaryPairs(bool dark) {
  const auto v = [dark](const ColorPair& pair) { return pair.value(dark); };
  return {
      {"제목, 카드 제목 (팝오버 배경)", v(T::ink), v(T::popoverBackground)},
      {"카드 제목 (card)", v(T::ink), v(T::card)},
      {"카드 제목 (surface)", v(T::ink), v(T::surface)},
      {"경고 카드 제목 (amber wash)", v(T::ink), wash(dark, T::strongWashAlpha)},
      {"보조 버튼 글자 (card 채움)", v(T::ink), v(T::card)},
      {"녹음 타이머, 지금 회의 중 (signalText)", v(T::signalText), v(T::popoverBackground)},
      {"녹음 중지 버튼 글자 (Signal 채움)", v(T::onSignal), v(T::signal)},
      {"녹음 시작 버튼 글자 (ink 채움, 작은 알약)", v(T::paper), v(T::ink)},
      {"녹음 시작 블록 글자 (primaryBlock 채움)", v(T::onPrimary), v(T::primaryBlock)},
      {"대화 내용 상대 이름 (surface 차례)", v(T::signalText), v(T::surface)},
      {"대화 내용 상대 이름 (card 차례)", v(T::signalText), v(T::card)},
      {"자막 패널 상대 이름표 (패널 surface)", v(T::signalText), v(T::surface)},
      {"회의록 창 본문 (종이 배경)", v(T::ink), v(T::paper)},
  };
}

std::vector<Pair> secondaryPairs(bool dark) {
  const auto v = [dark](const ColorPair& pair) { return pair.value(dark); };
  const PackedRgb text = v(T::inkSecondary);
  return {
      {"계정 행, 남은 시간, 바닥글, 버전 (팝오버 배경)", text, v(T::popoverBackground)},
      {"최근 회의록 빈 상태 (종이 배경)", text, v(T::paper)},
      {"상태 카드 보조 행, 진행률 문구 (card)", text, v(T::card)},
      {"회의록 준비됨, 업데이트 카드 (surface)", text, v(T::surface)},
      {"권한 고치기 카드 설명 (amber wash)", text, wash(dark, T::washAlpha)},
      {"무음 경고 카드 설명 (amber wash, 진한 쪽)", text, wash(dark, T::strongWashAlpha)},
      {"회의록 창 머리글 날짜와 분량, 이름 바꾸기 안내 (종이 배경)", text, v(T::paper)},
      {"대화 내용 시각 (내 차례, card)", text, v(T::card)},
      {"대화 내용 시각 (상대 차례, surface)", text, v(T::surface)},
      {"회의록 목록 행 날짜 (사이드바 surface)", text, v(T::surface)},
      {"회의록 목록 고른 행 날짜 (card)", text, v(T::card)},
      {"자막 패널 참고용 고지와 기기에서 정리 (패널 surface)", text, v(T::surface)},
  };
}

}  // namespace kvz::TextContrastAudit
