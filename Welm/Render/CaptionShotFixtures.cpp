/*
 * Supplies the fixed meeting texts and turns them into the two kinds of data the caption panel
 * draws: a feed of recognized lines and a view of cleaned paragraphs with a summary. The feeds
 * build on one another, the volatile one being the final one plus a last unfinished line. The
 * cleaned views all go through cleanedView(), which appends item by item as a running meeting
 * would. Each call builds its result anew, so a picture can change its copy without affecting the
 * next one.
 */
#include "Render/CaptionShotFixtures.h"

#include "KVZCore/Captions/CleanedTranscript.h"

namespace welm::CaptionShotFixtures {

namespace {

using kvz::CaptionSpeaker;
using kvz::CleanupSource;

constexpr auto me = CaptionSpeaker::me;
constexpr auto far = CaptionSpeaker::farSide;
constexpr auto server = CleanupSource::server;
constexpr auto onDevice = CleanupSource::onDevice;

}  // namespace

// The views point at string literals, which last as long as the program, so no text is copied
// here.
const std::vector<std::string_view> finalLines{
    "이번 주에는 자막 패널 디자인을 끝낼게요.",
    "좋아요, 회의록 창 UI는 다음주 화요일에 봐요.",
    "출시 전에 녹음 테스트를 두 번 더 해 봐요.",
    "네, 테스트 결과는 금요일 3시까지 공유 문서에 꼭 올릴게요.",
};
const std::string_view volatileLine = "그리고, 다음 회의에서는 가격을";
const std::string_view serverSummary = "자막 패널 디자인은 이번 주에 끝내요. 회의록 창 UI 검토는 다음 주 화요일 2시로 해요.";
const std::string_view onDeviceSummary = "출시 전에 녹음 테스트를 한 번 더 하기로 해요.";
const std::string_view mixedSummary = "디자인은 이번 주에 끝내요. 테스트 결과는 금요일 오전까지 공유 문서에 둬요.";
const std::string_view longMeetingSummary =
    "자막 패널과 회의록 창 일정을 정했어요. 결과는 금요일 2시까지 꼭 공유하고 가격은 다음에.";

kvz::CaptionFeed finalFeed() {
  kvz::CaptionFeed feed(6);
  // Paired with finalLines by index: another line there needs another speaker here, or the loop
  // reads past the end of this array.
  const CaptionSpeaker speakers[] = {me, far, me, far};
  for (std::size_t i = 0; i < finalLines.size(); ++i) feed.applyFinal(speakers[i], finalLines[i]);
  return feed;
}

kvz::CaptionFeed volatileFeed() {
  kvz::CaptionFeed feed = finalFeed();
  feed.applyVolatile(me, volatileLine);
  return feed;
}

kvz::CaptionFeed longLinesFeed() {
  // Lower case and without punctuation, unlike the Korean lines, so that the long rows look like
  // raw recognizer output.
  const std::string_view utterances[] = {
      "so the first thing i wanted to go over today is the timeline for the caption panel because we said last week "
      "that the design would be finished by friday and i am not sure that is still true",
      "right i think we can still make friday if we keep the scope small but the part where the panel scrolls on a "
      "small screen needs another look before we call it done",
      "okay and what about the recording tests we talked about running them twice more before the release and i "
      "would like to have the results in the shared document by thursday afternoon",
      "yes the results will be there and i will also add the numbers from the long meeting we recorded yesterday "
      "which ran for about three hours with both channels",
      "great then the last thing is pricing which we keep pushing back so let us put it first on the agenda next "
      "time and make sure everybody has read the proposal",
      "sounds good i will send the proposal around tonight and ask everyone to leave their comments in the document "
      "before we meet again on tuesday",
  };
  kvz::CaptionFeed feed(6);
  const CaptionSpeaker speakers[] = {me, far, me, far, me, far};
  // Stops one short of the end: with six utterances, indexes 0 to 4 become final lines and index 5
  // is applied as volatile below. Its speaker is written out there and has to agree with the last
  // entry of `speakers`.
  for (std::size_t i = 0; i + 1 < std::size(utterances); ++i) feed.applyFinal(speakers[i], utterances[i]);
  feed.applyVolatile(far, utterances[std::size(utterances) - 1]);
  return feed;
}

// The summary's origin is passed separately from the items' sources, so a server summary can stand
// over paragraphs cleaned on the device. An empty `items` gives a view without paragraphs, and a
// summary of nullopt leaves that part unset.
kvz::CleanedPanelView cleanedView(const std::vector<Item>& items, std::optional<std::string> summary,
                                  bool summaryOnDevice) {
  kvz::CleanedTranscript::Appended transcript;
  for (const auto& [speaker, text, source] : items) {
    // Both halves of the result go into the next call: the paragraphs so far, which are moved to
    // spare a copy, and the next free id. Starting again from a fresh id would give two paragraphs
    // the same one.
    transcript = kvz::CleanedTranscript::append(std::move(transcript.paragraphs), {{speaker, text}}, source,
                                                transcript.nextID);
  }
  kvz::CleanedPanelView view;
  view.summary = std::move(summary);
  view.summaryOnDevice = summaryOnDevice;
  view.paragraphs = std::move(transcript.paragraphs);
  view.working = false;
  return view;
}

// The plain case: every paragraph and the summary come from the server.
kvz::CleanedPanelView serverCleaned() {
  return cleanedView({{me, "이번 주에 자막 패널 디자인을 끝낼게요.", server},
                      {far, "좋아요. 회의록 창은 다음 주 화요일에 같이 봐요.", server},
                      {me, "출시 전에 녹음 테스트를 두 번 더 해 봐요.", server}},
                     std::string(serverSummary), false);
}

// The counterpart of the server view: both paragraphs and the summary are marked as made on the
// device, so any sign the panel gives for that applies throughout.
kvz::CleanedPanelView onDeviceCleaned() {
  return cleanedView({{me, "출시 전에 녹음 테스트를 두 번 더 해 봐요.", onDevice},
                      {far, "네, 테스트 결과는 금요일까지 공유 문서에 올릴게요.", onDevice}},
                     std::string(onDeviceSummary), true);
}

// Two paragraphs from the server and a third from the device, under a server summary: the panel
// has to judge paragraphs and summary each by their own mark.
kvz::CleanedPanelView mixedCleaned() {
  return cleanedView({{me, "이번 주에 자막 패널 디자인을 끝낼게요.", server},
                      {far, "좋아요. 회의록 창은 다음 주 화요일에 같이 봐요.", server},
                      {me, "출시 전에 녹음 테스트를 두 번 더 해 봐요.", onDevice}},
                     std::string(mixedSummary), false);
}

// The speakers must keep alternating for the count to hold. The fourth item alone comes from the
// device, which puts a change of source in the middle of the list, with server paragraphs on both
// sides.
kvz::CleanedPanelView longMeetingView() {
  return cleanedView({{me, "지난주 회의록을 먼저 같이 훑어볼게요.", server},
                      {far, "네, 자막 패널 일정부터 이야기해요.", server},
                      {me, "자막 패널 디자인은 이번 주에 끝낼게요.", server},
                      {far, "회의록 창은 다음 주 화요일에 같이 봐요.", onDevice},
                      {me, "출시 전에 녹음 테스트를 두 번 더 해 봐요.", server},
                      {far, "테스트 결과는 금요일까지 공유 문서에 올릴게요.", server},
                      {me, "가격 이야기는 다음 회의로 넘길게요.", server},
                      {far, "좋아요, 그때 가격표를 준비해 올게요.", server}},
                     std::string(longMeetingSummary), false);
}

}  // namespace welm::CaptionShotFixtures
