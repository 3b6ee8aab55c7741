/*
 * Builds the popover's pictures as a list of named shots, each holding a lambda that makes a
 * MenuBody when called. A shot begins with one idle, signed-in baseline, a small change function
 * edits what sets the case apart, and shotSnapshot turns the result into the snapshot that the
 * body draws. Menu inputs pass through makeMenuSnapshot, while display texts are written onto its
 * result afterwards. Nothing derives one half from the other, so a case that touches both, such as
 * an available update, has to set both.
 */
#include "Render/MenuShots.h"

#include <algorithm>
#include <functional>

#include "Captions/RecordingCaptions.h"
#include "Menu/MenuBody.h"
#include "Menu/MenuSnapshotMaker.h"

namespace welm {
namespace {

using kvz::MeetingJob;
using kvz::Permission;

constexpr const char* kGroup = "메뉴";
constexpr const char* kSampleEmail = "jiwoo.kim@example.com";

// The pool from which the recent-notes rows are cut. Its size is the largest recentNoteCount that
// has rows behind it: a shot asking for more would give the menu inputs a higher count than the
// list holds.
std::vector<kvz::NoteSummary> sampleRecentNotes() {
  const auto note = [](const char* id, const char* title) {
    kvz::NoteSummary summary;
    summary.id = id;
    summary.title = title;
    summary.mine = true;
    return summary;
  };
  return {note("n1", "주간 제품 회의"), note("n2", "디자인 리뷰, 트레이 앱"), note("n3", "채용 1:1")};
}

// What every shot starts from: signed in, onboarded, idle, all granted, three notes, 137 minutes.
kvz::MenuInputs startInputs() {
  kvz::MenuInputs inputs;
  inputs.onboardingComplete = true;
  inputs.signedIn = true;
  // These values are positional and the first four share a type, so reordering the members of the
  // permissions struct would move them without a compile error. The shots that change one grant
  // name the member instead.
  inputs.permissions = {Permission::granted, Permission::granted, Permission::granted, Permission::granted, false};
  inputs.recentNoteCount = 3;
  inputs.remainingMinutes = 137;
  return inputs;
}

// What a change function may edit. The optional texts that stay empty are treated in two ways by
// shotSnapshot: elapsedText and lastRecordingLabel get a stand-by text, while the others stay
// empty in the snapshot.
struct ShotValues {
  kvz::MenuInputs inputs = startInputs();
  std::optional<QString> elapsedText;
  float micLevel = 0;
  float systemLevel = 0;
  std::optional<QString> currentMeetingLabel;
  std::optional<QString> availableVersion;
  std::optional<QString> updateProgress;
  std::optional<QString> flash;
  std::optional<QString> lastRecordingLabel;
  bool hasLastRecording = false;
  std::optional<bool> captionsSupported;  // none: what the running system offers
  bool captionPanelVisible = false;
};

// Fills the maker's inputs first and sets the display texts second. The order matters because
// these texts are fields of the snapshot that makeMenuSnapshot returns, so they can be assigned
// only once it exists, and they replace whatever it put there.
MenuSnapshot shotSnapshot(const ShotValues& values) {
  MenuSnapshotInputs inputs;
  inputs.menu = values.inputs;
  inputs.micLevel = values.micLevel;
  inputs.systemLevel = values.systemLevel;
  inputs.accountLabel = kSampleEmail;
  std::vector<kvz::NoteSummary> notes = sampleRecentNotes();
  // Keeps the rows in step with the count: 1 leaves just n1, 0 leaves none, and 5 would still give
  // three. Without the upper bound resize would append default-constructed notes, and without the
  // lower one a negative count would become a huge size_t.
  notes.resize(static_cast<std::size_t>(std::clamp(values.inputs.recentNoteCount, 0, static_cast<int>(notes.size()))));
  inputs.recentNotes = std::move(notes);
  inputs.versionText = "버전 1.0.3 (2)";
  inputs.canCheckForUpdates = true;
  // The fallback object is built and asked even when the option is set, since value_or evaluates
  // its argument first.
  inputs.captionsSupported = values.captionsSupported.value_or(UnavailableRecordingCaptions().supported());
  inputs.captionPanelVisible = values.captionPanelVisible;

  MenuSnapshot snapshot = makeMenuSnapshot(inputs);
  snapshot.elapsedText = values.elapsedText.value_or(QStringLiteral("00:00:00"));
  snapshot.currentMeetingLabel = values.currentMeetingLabel;
  snapshot.availableVersion = values.availableVersion;
  snapshot.updateProgress = values.updateProgress;
  snapshot.flash = values.flash;
  snapshot.lastRecordingLabel = values.lastRecordingLabel.value_or(QStringLiteral("저장된 녹음 파일 없음"));
  snapshot.hasLastRecording = values.hasLastRecording;
  // As the application: nothing here starts a missing sound server.
  snapshot.canFix = [](kvz::FixIt fixIt) { return fixIt != kvz::FixIt::soundServerMissing; };
  return snapshot;
}

// Runs the change at once and copies the finished values into the lambda. Some change functions
// capture locals of menuShots by reference, and those are gone when a picture is drawn later, so
// the change itself must not be stored. Each call of the lambda builds a new snapshot and a new
// body.
RenderUICLI::Shot shot(const char* name, const std::function<void(ShotValues&)>& change) {
  ShotValues values;
  change(values);
  return {name, kGroup, false, [values] { return std::make_unique<MenuBody>(shotSnapshot(values)); }};
}

// Puts a shot into the recording state. The seconds and the elapsed text are given separately and
// nothing compares them, so the caller must keep them equal: 754 seconds is 12 * 60 + 34, written
// "00:12:34".
void recording(ShotValues& values, double seconds, const char* elapsed, float mic, float system) {
  values.inputs.isRecording = true;
  values.inputs.elapsedSeconds = seconds;
  values.elapsedText = QString::fromUtf8(elapsed);
  values.micLevel = mic;
  values.systemLevel = system;
}

}  // namespace

std::vector<RenderUICLI::Shot> menuShots() {
  // Clears the minutes instead of setting them to 0, because no known balance and a used-up
  // balance are different inputs; the quota shot uses the real 0.
  const auto noNotesNoMinutes = [](ShotValues& v) {
    v.inputs.recentNoteCount = 0;
    v.inputs.remainingMinutes.reset();
  };
  // Shared by two shots, so that the one with notifications off differs from the plain one in that
  // grant alone.
  const auto ready = [](ShotValues& v) {
    v.inputs.job = MeetingJob::ready("note_77", "주간 제품 회의");
    v.inputs.remainingMinutes = 125;
  };
  // The returned vector follows this order and not the numbers in the names: menu-21 stands before
  // menu-20.
  return {
      shot("menu-01-onboarding-pending",
           [&](ShotValues& v) {
             v.inputs.onboardingComplete = false;
             v.inputs.signedIn = false;
             // Value-initializes the whole struct, so the baseline's four grants are dropped
             // together.
             v.inputs.permissions = {};
             noNotesNoMinutes(v);
           }),
      shot("menu-02-signed-out",
           [&](ShotValues& v) {
             v.inputs.signedIn = false;
             noNotesNoMinutes(v);
           }),
      shot("menu-02b-signed-out-recording-waiting",
           [&](ShotValues& v) {
             v.inputs.signedIn = false;
             // The count alone tells that a recording waits; job keeps its baseline value here.
             v.inputs.queuedCount = 1;
             noNotesNoMinutes(v);
           }),
      shot("menu-03-idle-empty", [](ShotValues& v) { v.inputs.recentNoteCount = 0; }),
      shot("menu-04-idle-with-notes", [](ShotValues&) {}),
      shot("menu-05-recording", [](ShotValues& v) { recording(v, 754, "00:12:34", 0.62F, 0.41F); }),
      shot("menu-06-recording-system-silent",
           [](ShotValues& v) {
             recording(v, 1500, "00:25:00", 0.55F, 0);
             // The meter level and the length of the silence are separate inputs, and recording()
             // sets only the level. A silent source needs both, here a level of 0 and 41 seconds.
             v.inputs.systemSilentSeconds = 41;
           }),
      shot("menu-07-recording-mic-silent",
           [](ShotValues& v) {
             recording(v, 900, "00:15:00", 0, 0.48F);
             v.inputs.micSilentSeconds = 33;
           }),
      shot("menu-08-recording-no-system-audio",
           [](ShotValues& v) {
             recording(v, 120, "00:02:00", 0.5F, 0);
             v.inputs.permissions.systemAudio = Permission::denied;
             v.inputs.systemAudioError = "기본 출력 장치를 찾을 수 없습니다.";
           }),
      shot("menu-09-uploading",
           [](ShotValues& v) {
             // The job, the queue count and the uploading flag are independent inputs and have to
             // tell the same story: one recording queued, and that one 42% sent.
             v.inputs.job = MeetingJob::uploading(0.42);
             v.inputs.queuedCount = 1;
             v.inputs.isUploadingNow = true;
             v.inputs.remainingMinutes = 125;
           }),
      shot("menu-10-queued-offline",
           [](ShotValues& v) {
             v.inputs.job = MeetingJob::queued(2, "retryable");
             v.inputs.queuedCount = 2;
             // One entry for each queued recording, so the length matches queuedCount: the first
             // carries a failure tag, the second has none.
             v.inputs.queueFailureTags = {std::string("retryable"), std::nullopt};
             v.inputs.remainingMinutes = 125;
           }),
      shot("menu-11-quota-exceeded",
           [](ShotValues& v) {
             v.inputs.job = MeetingJob::queued(1, "quota_exceeded");
             v.inputs.queuedCount = 1;
             v.inputs.queueFailureTags = {std::string("quota_exceeded")};
             v.inputs.remainingMinutes = 0;
           }),
      shot("menu-12-processing",
           [](ShotValues& v) {
             v.inputs.job = MeetingJob::processing("rec_0a9c63", "transcribing");
             v.inputs.remainingMinutes = 125;
           }),
      shot("menu-13-processing-summarizing",
           [](ShotValues& v) {
             v.inputs.job = MeetingJob::processing("rec_0a9c63", "summarizing");
             v.inputs.remainingMinutes = 125;
           }),
      shot("menu-14-note-ready", ready),
      shot("menu-15-note-ready-notifications-off",
           [&](ShotValues& v) {
             ready(v);
             v.inputs.permissions.notifications = Permission::denied;
           }),
      shot("menu-16-note-failed",
           [](ShotValues& v) {
             v.inputs.job = MeetingJob::failed("소리가 너무 작아서 말을 알아듣지 못했어요.", false);
             v.inputs.remainingMinutes = 125;
           }),
      shot("menu-17-notifications-not-asked",
           [](ShotValues& v) { v.inputs.permissions.notifications = Permission::notDetermined; }),
      shot("menu-18-all-permissions-denied",
           [](ShotValues& v) {
             v.inputs.permissions = {Permission::denied, Permission::denied, Permission::denied,
                                     Permission::denied, true};
             // Cuts the sample rows to the first one, through the clamp in shotSnapshot.
             v.inputs.recentNoteCount = 1;
           }),
      shot("menu-18b-microphone-denied-idle",
           [](ShotValues& v) { v.inputs.permissions.microphone = Permission::denied; }),
      shot("menu-18c-no-sound-server-idle",
           [](ShotValues& v) {
             v.inputs.permissions.microphone = Permission::denied;
             // The flag is the one difference from the shot before. The snapshot's canFix answers
             // false for this case, so the body is told that the fix is not on offer.
             v.inputs.permissions.soundServerMissing = true;
           }),
      shot("menu-19-update-and-flash",
           [](ShotValues& v) {
             v.inputs.updateVersionAvailable = "1.0.4";
             v.availableVersion = QStringLiteral("1.0.4");
             v.flash = QStringLiteral("중단된 녹음 1건을 복구했어요.");
             // The label and the flag are set together, as neither follows from the other; the
             // defaults are the no-file text and false.
             v.lastRecordingLabel = QStringLiteral("녹음 파일 열기 (32분 14초)");
             v.hasLastRecording = true;
           }),
      shot("menu-21-recording-captions-on",
           [](ShotValues& v) {
             recording(v, 95, "00:01:35", 0.58F, 0.44F);
             // Set outright, so this picture does not depend on the fallback answer.
             v.captionsSupported = true;
             v.captionPanelVisible = true;
           }),
      shot("menu-20-calendar-meeting-now",
           [](ShotValues& v) { v.currentMeetingLabel = QStringLiteral("지금 Google Meet 회의가 있어요"); }),
      shot("menu-19b-update-downloading",
           [](ShotValues& v) {
             v.inputs.updateVersionAvailable = "1.0.4";
             v.availableVersion = QStringLiteral("1.0.4");
             v.updateProgress = QStringLiteral("업데이트를 받는 중이에요 (42%)");
           }),
      shot("menu-19c-update-waits-for-recording",
           [](ShotValues& v) {
             recording(v, 95, "00:01:35", 0.58F, 0.44F);
             v.inputs.updateVersionAvailable = "1.0.4";
             v.availableVersion = QStringLiteral("1.0.4");
             v.updateProgress = QStringLiteral("녹음이 끝나면 업데이트를 설치해요");
           }),
      shot("menu-22-signed-out-while-recording",
           [](ShotValues& v) {
             recording(v, 1834, "00:30:34", 0.51F, 0.37F);
             v.inputs.signedIn = false;
           }),
      shot("menu-23-long-note-title",
           [](ShotValues& v) {
             // 2,000 characters, as a note title can be.
             QString title;
             while (title.size() < 2000) title += QStringLiteral("분기 계획 검토와 채용 일정 조율, 그리고 다음 분기 예산 ");
             // The loop stops at the first length of 2000 or more, and this trims the overshoot.
             // QString counts UTF-16 units, so each Hangul syllable here counts as one, though it
             // takes three bytes in the UTF-8 copy below.
             title.truncate(2000);
             v.inputs.job = MeetingJob::ready("n1", title.toStdString());
             v.flash = title;
           }),
  };
}

}  // namespace welm
