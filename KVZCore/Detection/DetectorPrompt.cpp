#include "KVZCore/Detection/DetectorPrompt.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

DetectorPrompt DetectorPrompt::startForEvent(std::string eventId, std::string title, MeetingPlatform platform,
                                             double startsAt) {
  return {StartForEvent{std::move(eventId), std::move(title), platform, startsAt}};
}

DetectorPrompt DetectorPrompt::startForMicInUse(std::string appName) { return {StartForMicInUse{std::move(appName)}}; }

DetectorPrompt DetectorPrompt::endOfCall() { return {EndOfCall{}}; }

std::string DetectorPrompt::title() const {
  return std::visit(Overloaded{
                        [](const StartForEvent& p) -> std::string {
                          const std::string trimmed = text::trimmed(p.title);
                          return trimmed.empty() ? "회의가 시작돼요" : "회의가 시작돼요, " + trimmed;
                        },
                        [](const StartForMicInUse&) -> std::string { return "통화가 시작된 것 같아요"; },
                        [](const EndOfCall&) -> std::string { return "통화가 끝난 것 같아요. 녹음을 마칠까요?"; },
                    },
                    kind);
}

std::string DetectorPrompt::body() const {
  return std::visit(Overloaded{
                        [](const StartForEvent& p) -> std::string {
                          return std::string(displayName(p.platform)) + " 회의예요. 녹음을 시작할까요?";
                        },
                        [](const StartForMicInUse& p) -> std::string {
                          return p.appName + "이(가) 마이크를 쓰고 있어요. 녹음을 시작할까요?";
                        },
                        [](const EndOfCall&) -> std::string { return "3분 동안 아무 소리도 없었어요."; },
                    },
                    kind);
}

std::string DetectorPrompt::actionTitle() const { return isEndOfCall() ? "녹음 종료" : "녹음 시작"; }

}  // namespace kvz
