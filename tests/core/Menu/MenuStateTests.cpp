/*
 * Checks how the menu's facts become the model that the menu shows. A small builder starts from a
 * settled baseline and changes single facts; its chain converts to the inputs, which go through
 * one derive call, and the whole resulting model is compared. Because whole models are compared, a
 * row also fails when a field it doesn't mention is set. The last two tests cover the fix-it card
 * and the silence thresholds.
 */
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Menu/MenuState.h"
#include "Menu/MenuTestPrinting.h"

using kvz::FixIt;
using kvz::MeetingJob;
using kvz::MenuInputs;
using kvz::MenuModel;
using kvz::MenuStage;
using kvz::Permission;
using kvz::SilenceWarning;

namespace {

using Tags = std::vector<std::optional<std::string>>;

// Menu inputs from a settled baseline: onboarded, signed in, every grant given, one recent note,
// idle with nothing pending. Each call changes one fact.
class Inputs {
 public:
  Inputs() {
    inputs_.onboardingComplete = true;
    inputs_.signedIn = true;
    // Filled by position, so a change in the order of these fields would silently change the
    // baseline of every row.
    inputs_.permissions = {Permission::granted, Permission::granted, Permission::granted,
                           Permission::granted, true};
    // One note keeps the text for an empty list out of the expected models; rows about that text
    // set the count to 0.
    inputs_.recentNoteCount = 1;
  }
  Inputs& notOnboarded() { return set(inputs_.onboardingComplete, false); }
  Inputs& signedOut() { return set(inputs_.signedIn, false); }
  Inputs& recording() { return set(inputs_.isRecording, true); }
  // Both channels are set together because the warning depends on the pair.
  Inputs& silent(double micSeconds, double systemSeconds) {
    inputs_.micSilentSeconds = micSeconds;
    inputs_.systemSilentSeconds = systemSeconds;
    return *this;
  }
  // The text is wrapped in an optional here, so an empty or blank error still counts as an error
  // that is present.
  Inputs& systemAudioError(std::string error) { return set(inputs_.systemAudioError, std::optional(std::move(error))); }
  Inputs& job(MeetingJob job) { return set(inputs_.job, std::optional(std::move(job))); }
  // Count and tags are independent: pending(3, {"auth"}) is three waiting recordings with a single
  // known failure.
  Inputs& pending(int count, Tags tags = {}) {
    inputs_.queuedCount = count;
    inputs_.queueFailureTags = std::move(tags);
    return *this;
  }
  Inputs& uploadingNow() { return set(inputs_.isUploadingNow, true); }
  Inputs& microphone(Permission state) { return set(inputs_.permissions.microphone, state); }
  Inputs& notifications(Permission state) { return set(inputs_.permissions.notifications, state); }
  // The microphone is denied as well, yet the row using this expects only the sound server's
  // fix-it. It shows that a missing server takes the place of the microphone's own fix-it.
  Inputs& noSoundServer() {
    inputs_.permissions.microphone = Permission::denied;
    return set(inputs_.permissions.soundServerMissing, true);
  }
  Inputs& recentNotes(int count) { return set(inputs_.recentNoteCount, count); }
  Inputs& recentNotesFailed() { return set(inputs_.recentNotesFailed, true); }
  // Facts the model must not read.
  Inputs& viewOnlyFacts() {
    // The idle row sets these three and still expects the plain idle model.
    inputs_.elapsedSeconds = 4000;
    inputs_.remainingMinutes = 0;
    inputs_.updateVersionAvailable = "9.9.9";
    return *this;
  }
  // Implicit, so that a chain can stand directly in a table row. It returns a copy, which matters
  // because the builder in a row is a temporary that is gone once the row is built.
  operator MenuInputs() const { return inputs_; }  // NOLINT(google-explicit-constructor)

 private:
  // Field and value types are deduced separately, so one helper serves flags, counts and
  // optionals. Returning the builder is what makes the calls chain.
  template <class Field, class Value>
  Inputs& set(Field& field, Value value) {
    field = std::move(value);
    return *this;
  }
  MenuInputs inputs_;
};

// Used by the rows that are idle, uploading, processing, ready or failed: a new recording can be
// started while an earlier one is still on its way to a note.
constexpr const char* kStart = "녹음 시작";
// Expected only for a signed-in user with no notes. The signed-out and onboarding rows also set
// the count to 0 but expect no such text.
constexpr const char* kEmpty = "아직 만든 회의록이 없어요";

// The rows fix which fact wins. Missing onboarding beats everything, even a running recording. A
// recording then beats being signed out, so its stop button stays within reach, and being signed
// out beats any job. A job beats the idle stage, and within idle, waiting uploads beat a denied
// microphone in the title while its fix-it is still listed.
TEST(MenuState, DerivesTheStatusAreaFromTheInputs) {
  struct Case {
    const char* name;
    MenuInputs inputs;
    // Written with designated initializers, so fields left out keep their defaults and are
    // compared as such.
    MenuModel expected;
  };
  // A queued job and the queue are merged by taking the larger count: queued(1) with 3 pending
  // shows 3, and queued(4) with 2 pending shows 4. The job's own tag, when it has one, replaces
  // the queue's tags, so "network" on the job hides "auth" in the queue. A billing tag on the job
  // changes the title and removes the retry button, while the same kind of tag seen only in the
  // queue keeps it. When signed out, the line asks for a sign-in whatever the tags say.
  const Case cases[] = {
      {"first run, even while recording with a ready note and denied grants",
       Inputs().notOnboarded().signedOut().recording().job(MeetingJob::ready("n1", "t")).microphone(Permission::denied).recentNotes(0),
       {.stage = MenuStage::onboarding, .statusTitle = "처음이시죠, 짧게 준비만 할게요", .recordButtonTitle = "준비 시작"}},
      {"signed out hides a ready note but keeps the fix-its",
       Inputs().signedOut().job(MeetingJob::ready("n1", "t")).microphone(Permission::denied).recentNotes(0),
       {.stage = MenuStage::signedOut,
        .statusTitle = "로그인하면 시작할 수 있어요",
        .statusDetail = "로그인하면 녹음이 자동으로 올라가고 회의록이 만들어져요.",
        .fixIts = {FixIt::microphoneDenied},
        .recordButtonTitle = "로그인"}},
      {"signed out with recordings waiting says they go up after a sign-in, whatever their failure",
       Inputs().signedOut().pending(2, {std::string("quota_exceeded"), std::nullopt}).recentNotes(0),
       {.stage = MenuStage::signedOut,
        .statusTitle = "로그인하면 시작할 수 있어요",
        .statusDetail = "올리지 못한 회의 2건, 다시 로그인하면 올라가요",
        .recordButtonTitle = "로그인"}},
      {"signed out while recording keeps the stage and its stop button, with a sign-in line",
       Inputs().signedOut().recording().pending(1, {std::string("auth")}).silent(20, 0).recentNotes(0),
       {.stage = MenuStage::recording, .statusTitle = "녹음 중이에요", .silenceWarning = SilenceWarning::micSilent,
        .recordButtonTitle = "녹음 중지", .isStopButton = true, .signInWhileRecording = true}},
      {"recording hides a ready note",
       Inputs().recording().job(MeetingJob::ready("n1", "t")).recentNotes(0),
       {.stage = MenuStage::recording, .statusTitle = "녹음 중이에요", .recordButtonTitle = "녹음 중지",
        .isStopButton = true, .recentNotesEmptyText = kEmpty}},
      {"recording with a blank system-audio error",
       Inputs().recording().systemAudioError("   "),
       {.stage = MenuStage::recording, .statusTitle = "녹음 중이에요", .statusDetail = "상대 소리를 녹음할 수 없어요.",
        .recordButtonTitle = "녹음 중지", .isStopButton = true}},
      {"recording with a system-audio error",
       Inputs().recording().systemAudioError(" 장치 없음\n"),
       {.stage = MenuStage::recording, .statusTitle = "녹음 중이에요",
        .statusDetail = "상대 소리를 녹음할 수 없어요, 장치 없음", .recordButtonTitle = "녹음 중지", .isStopButton = true}},
      {"recording with a silent microphone",
       Inputs().recording().silent(20, 19.9),
       {.stage = MenuStage::recording, .statusTitle = "녹음 중이에요", .silenceWarning = SilenceWarning::micSilent,
        .recordButtonTitle = "녹음 중지", .isStopButton = true}},
      {"recording with both channels silent",
       Inputs().recording().silent(20, 20),
       {.stage = MenuStage::recording, .statusTitle = "녹음 중이에요", .silenceWarning = SilenceWarning::bothSilent,
        .recordButtonTitle = "녹음 중지", .isStopButton = true}},
      {"silence outside a recording never warns", Inputs().silent(60, 60).job(MeetingJob::uploading()),
       {.stage = MenuStage::uploading, .statusTitle = "회의 올리는 중", .recordButtonTitle = kStart}},
      {"idle", Inputs().viewOnlyFacts(),
       {.stage = MenuStage::idle, .statusTitle = "녹음할 준비가 됐어요", .recordButtonTitle = kStart}},
      {"idle without notes", Inputs().recentNotes(0),
       {.stage = MenuStage::idle, .statusTitle = "녹음할 준비가 됐어요", .recordButtonTitle = kStart,
        .recentNotesEmptyText = kEmpty}},
      {"idle after a failed load of the recent notes", Inputs().recentNotes(0).recentNotesFailed(),
       {.stage = MenuStage::idle, .statusTitle = "녹음할 준비가 됐어요", .recordButtonTitle = kStart,
        .recentNotesEmptyText = "최근 회의록을 불러오지 못했어요"}},
      {"notes from before stay after a failed load", Inputs().recentNotes(2).recentNotesFailed(),
       {.stage = MenuStage::idle, .statusTitle = "녹음할 준비가 됐어요", .recordButtonTitle = kStart}},
      {"idle with two pending uploads", Inputs().pending(2, {std::nullopt, std::nullopt}),
       {.stage = MenuStage::idle, .statusTitle = "올리지 못한 회의 2건, 연결되면 자동으로 올라가요", .showsRetry = true,
        .recordButtonTitle = kStart}},
      {"idle while a file is sent", Inputs().pending(1).uploadingNow(),
       {.stage = MenuStage::idle, .statusTitle = "회의록 올리는 중", .showsRetry = true, .recordButtonTitle = kStart}},
      {"idle with a billing block still offers retry", Inputs().pending(1, {"quota_exceeded"}),
       {.stage = MenuStage::idle, .statusTitle = "올리지 못한 회의 1건, 폰 앱에서 결제하면 올라가요", .showsRetry = true,
        .recordButtonTitle = kStart}},
      {"pending uploads win over a denied microphone", Inputs().pending(1).microphone(Permission::denied),
       {.stage = MenuStage::idle, .statusTitle = "올리지 못한 회의 1건, 연결되면 자동으로 올라가요", .showsRetry = true,
        .fixIts = {FixIt::microphoneDenied}, .recordButtonTitle = kStart}},
      {"idle with the microphone denied", Inputs().microphone(Permission::denied),
       {.stage = MenuStage::idle, .statusTitle = "아직 녹음할 수 없어요", .statusDetail = "마이크를 허용하면 바로 시작할 수 있어요.",
        .fixIts = {FixIt::microphoneDenied}, .recordButtonTitle = kStart}},
      {"idle with no sound server names the server", Inputs().noSoundServer(),
       {.stage = MenuStage::idle, .statusTitle = "아직 녹음할 수 없어요", .statusDetail = "사운드 서버가 켜지면 바로 시작할 수 있어요.",
        .fixIts = {FixIt::soundServerMissing}, .recordButtonTitle = kStart}},
      {"queued job counts the larger queue and its tags", Inputs().job(MeetingJob::queued(1)).pending(3, {"auth"}),
       {.stage = MenuStage::uploading, .statusTitle = "올릴 회의가 기다리고 있어요",
        .statusDetail = "올리지 못한 회의 3건, 다시 로그인하면 올라가요", .showsRetry = true, .recordButtonTitle = kStart}},
      {"queued job's own tag replaces the queue's", Inputs().job(MeetingJob::queued(4, "network")).pending(2, {"auth"}),
       {.stage = MenuStage::uploading, .statusTitle = "올릴 회의가 기다리고 있어요",
        .statusDetail = "올리지 못한 회의 4건, 연결되면 자동으로 올라가요", .showsRetry = true, .recordButtonTitle = kStart}},
      {"queued behind a billing block", Inputs().job(MeetingJob::queued(2, "workspace_past_due")),
       {.stage = MenuStage::uploading, .statusTitle = "남은 녹음 시간이 없어요. 폰 앱에서 구독하면 이어서 올라가요.",
        .statusDetail = "올리지 못한 회의 2건, 폰 앱에서 결제하면 올라가요", .recordButtonTitle = kStart}},
      {"uploading before the first progress", Inputs().job(MeetingJob::uploading()),
       {.stage = MenuStage::uploading, .statusTitle = "회의 올리는 중", .recordButtonTitle = kStart}},
      {"uploading halfway", Inputs().job(MeetingJob::uploading(0.5)),
       {.stage = MenuStage::uploading, .statusTitle = "회의 올리는 중", .statusDetail = "50% 올렸어요",
        .recordButtonTitle = kStart}},
      {"processing a known stage", Inputs().job(MeetingJob::processing("r1", "summarizing")),
       {.stage = MenuStage::processing, .statusTitle = "회의록을 만들고 있어요", .statusDetail = "요약하고 할 일을 뽑고 있어요",
        .recordButtonTitle = kStart}},
      {"processing an unknown stage", Inputs().job(MeetingJob::processing("r1", "Summarizing")),
       {.stage = MenuStage::processing, .statusTitle = "회의록을 만들고 있어요", .recordButtonTitle = kStart}},
      {"ready with notifications on", Inputs().job(MeetingJob::ready("n1", " 주간 회의 ")),
       {.stage = MenuStage::noteReady, .statusTitle = "회의록이 준비됐어요, 주간 회의", .openableNoteId = "n1",
        .openNoteLabel = "회의록 열기", .recordButtonTitle = kStart}},
      {"ready with a blank title and notifications not read yet",
       Inputs().job(MeetingJob::ready("n1", " \n")).notifications(Permission::unknown),
       {.stage = MenuStage::noteReady, .statusTitle = "회의록이 준비됐어요", .openableNoteId = "n1",
        .openNoteLabel = "회의록 열기", .recordButtonTitle = kStart, .needsInAppNoteFallback = true}},
      {"ready with notifications denied", Inputs().job(MeetingJob::ready("n1", "")).notifications(Permission::denied),
       {.stage = MenuStage::noteReady, .statusTitle = "회의록이 준비됐어요", .openableNoteId = "n1",
        .openNoteLabel = "회의록 열기", .fixIts = {FixIt::notificationsDenied}, .recordButtonTitle = kStart,
        .needsInAppNoteFallback = true}},
      {"failed without a reason", Inputs().job(MeetingJob::failed(std::nullopt, false)),
       {.stage = MenuStage::noteFailed, .statusTitle = "회의록을 만들지 못했어요",
        .statusDetail = "다시 시도하거나 폰 앱에서 확인해 주세요.", .recordButtonTitle = kStart}},
      {"failed with an empty reason", Inputs().job(MeetingJob::failed("", false)),
       {.stage = MenuStage::noteFailed, .statusTitle = "회의록을 만들지 못했어요",
        .statusDetail = "다시 시도하거나 폰 앱에서 확인해 주세요.", .recordButtonTitle = kStart}},
      {"failed with a reason of spaces keeps it untrimmed", Inputs().job(MeetingJob::failed("   ", false)),
       {.stage = MenuStage::noteFailed, .statusTitle = "회의록을 만들지 못했어요", .statusDetail = "   ",
        .recordButtonTitle = kStart}},
      {"failed and retryable", Inputs().job(MeetingJob::failed("시간 초과", true)),
       {.stage = MenuStage::noteFailed, .statusTitle = "회의록을 만들지 못했어요", .statusDetail = "시간 초과",
        .showsRetry = true, .recordButtonTitle = kStart}},
  };
  // A failed row doesn't stop the loop, since EXPECT continues, so one run reports every row that
  // breaks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Derive gets nothing but the inputs, so rows can be added or reordered freely.
    EXPECT_EQ(kvz::MenuState::derive(c.inputs), c.expected);
  }
}

TEST(MenuState, ShowsTheFirstFixItAsACard) {
  // A permission that is not determined yet counts as something to fix, unlike one that is still
  // unknown: the table's row with unknown notifications expects no fix-it.
  MenuInputs inputs = Inputs().microphone(Permission::denied).notifications(Permission::notDetermined);
  // The builder has no call for this grant, so it is set on the converted copy, before derive
  // reads it.
  inputs.permissions.systemAudio = Permission::denied;
  const MenuModel model = kvz::MenuState::derive(inputs);
  // Three grants need attention here: the microphone is the card and the other two are the
  // remaining count.
  EXPECT_EQ(model.fixItDisplay(), kvz::FixItDisplay(FixIt::microphoneDenied, 2));
  // The label counts only what the card doesn't show, so it says 2 and not 3.
  EXPECT_EQ(model.fixItDisplay().moreLabel(), "권한 2개 더 확인하기");
}

// The limit is inclusive and each channel is judged alone: 20 warns, 19.9 doesn't. With 20 and
// 19.9 only the microphone is named, and with 20 and 20 the result is the combined warning.
TEST(SilenceWarning, WarnsFromTwentySecondsOnAChannel) {
  const double nan = std::nan("");
  struct Case {
    double mic;
    double system;
    std::optional<SilenceWarning> expected;
  };
  // NaN and negative times count as not silent, so {nan, 25} and {-30, 21} warn about the system
  // channel alone. Infinity counts as silent. A rewrite such as "not below 20" would turn NaN into
  // a warning, since comparisons with NaN are false.
  const Case cases[] = {
      {0, 0, std::nullopt},
      {19.9, 19.9, std::nullopt},
      {20, 19.9, SilenceWarning::micSilent},
      {19.9, 20, SilenceWarning::systemSilent},
      {20, 20, SilenceWarning::bothSilent},
      {INFINITY, 300, SilenceWarning::bothSilent},
      {nan, 25, SilenceWarning::systemSilent},
      {nan, nan, std::nullopt},
      {-30, 21, SilenceWarning::systemSilent},
  };
  for (const Case& c : cases) {
    // These rows have no name, so the two times identify them.
    SCOPED_TRACE(testing::Message() << c.mic << " / " << c.system);
    EXPECT_EQ(SilenceWarning::evaluate(c.mic, c.system), c.expected);
  }
}

}  // namespace
