/*
 * Checks how makeMenuSnapshot turns plain inputs into the texts, flags and optional values the
 * menu shows. Each test starts from the signed-in baseline, changes the inputs it is about, and
 * compares fields of the returned snapshot. Nothing is drawn and no event loop runs, so the
 * results depend on the inputs alone.
 */
#include <gtest/gtest.h>
#include <limits>

#include "Menu/MenuSnapshotMaker.h"

namespace welm {
namespace {

using kvz::MeetingJob;

// Leaves the job, the remaining minutes and the last recording unset; the tests below rely on that
// to check what an absent value gives.
MenuSnapshotInputs signedInIdle() {
  MenuSnapshotInputs inputs;
  inputs.menu.onboardingComplete = true;
  inputs.menu.signedIn = true;
  inputs.accountLabel = "a@example.com";
  inputs.versionText = "버전 1.0.3 (2)";
  return inputs;
}

TEST(MenuSnapshotMaker, JobGivesUploadFractionAndBillingBlockOnlyInTheirStates) {
  struct Case {
    std::optional<MeetingJob> job;
    std::optional<double> fraction;
    bool quotaBlocked;
  };
  // An upload without a known fraction stays empty instead of reading 0. Only the two billing
  // reasons block, and the match is exact: "Quota_exceeded" with a capital does not count.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {MeetingJob::uploading(), std::nullopt, false},
      {MeetingJob::uploading(0.25), 0.25, false},
      {MeetingJob::queued(1, "quota_exceeded"), std::nullopt, true},
      {MeetingJob::queued(1, "workspace_past_due"), std::nullopt, true},
      {MeetingJob::queued(1, "auth"), std::nullopt, false},
      {MeetingJob::queued(1, "Quota_exceeded"), std::nullopt, false},
      {MeetingJob::queued(2), std::nullopt, false},
      {MeetingJob::processing("r1", "transcribing"), std::nullopt, false},
      {MeetingJob::ready("n1", "t"), std::nullopt, false},
  };
  for (const Case& c : cases) {
    MenuSnapshotInputs inputs = signedInIdle();
    inputs.menu.job = c.job;
    const MenuSnapshot snapshot = makeMenuSnapshot(inputs);
    // Compares optionals, so empty matches only empty; 0.25 is exact in binary and needs no
    // tolerance.
    EXPECT_EQ(snapshot.uploadFraction, c.fraction);
    EXPECT_EQ(snapshot.isQuotaBlocked, c.quotaBlocked);
  }
}

TEST(MenuSnapshotMaker, FillsTextsFromTheLiveValues) {
  MenuSnapshotInputs inputs = signedInIdle();
  inputs.menu.isRecording = true;
  // 754 s is 12 × 60 + 34, and the hours are written even when they are zero.
  inputs.menu.elapsedSeconds = 754;
  inputs.micLevel = 0.5F;
  inputs.currentMeetingPlatform = kvz::MeetingPlatform::zoom;
  inputs.availableVersion = "1.0.4";
  inputs.flash = "복구했어요";
  const MenuSnapshot snapshot = makeMenuSnapshot(inputs);
  EXPECT_EQ(snapshot.model.stage, kvz::MenuStage::recording);
  EXPECT_EQ(snapshot.elapsedText, QStringLiteral("00:12:34"));
  EXPECT_TRUE(snapshot.isRecording);
  EXPECT_EQ(snapshot.micLevel, 0.5F);
  EXPECT_EQ(snapshot.accountText, QStringLiteral("a@example.com"));
  EXPECT_EQ(snapshot.currentMeetingLabel, QStringLiteral("지금 Zoom 회의가 있어요"));
  EXPECT_EQ(snapshot.availableVersion, QStringLiteral("1.0.4"));
  EXPECT_EQ(snapshot.flash, QStringLiteral("복구했어요"));
  EXPECT_EQ(snapshot.versionText, QStringLiteral("버전 1.0.3 (2)"));
  EXPECT_FALSE(snapshot.onToggleRecord);  // bound by the caller
}

TEST(MenuSnapshotMaker, MinutesOnlyOnceTheAccountViewIsLoaded) {
  MenuSnapshotInputs inputs = signedInIdle();
  EXPECT_TRUE(makeMenuSnapshot(inputs).signedIn);
  EXPECT_EQ(makeMenuSnapshot(inputs).minutesText, std::nullopt);
  // Zero is a loaded value, unlike the unset one above, so it must give a text.
  inputs.menu.remainingMinutes = 0;
  EXPECT_EQ(makeMenuSnapshot(inputs).minutesText, QStringLiteral("남은 시간 1분 미만"));
  // 125 = 2 × 60 + 5.
  inputs.menu.remainingMinutes = 125;
  EXPECT_EQ(makeMenuSnapshot(inputs).minutesText, QStringLiteral("남은 시간 2시간 5분"));
}

TEST(MenuSnapshotMaker, LastRecordingRowFollowsThisRunsRecordingElseTheFileOnDisk) {
  struct Case {
    std::optional<double> duration;
    bool file;
    QString label;
  };
  // Seconds are cut, not rounded: 59.9 gives 59. Minutes do not carry into hours: 3725 = 62 × 60 +
  // 5.
  const Case cases[] = {
      {std::nullopt, false, QStringLiteral("저장된 녹음 파일 없음")},
      {std::nullopt, true, QStringLiteral("녹음 파일 열기")},
      {59.9, true, QStringLiteral("녹음 파일 열기 (0분 59초)")},
      {3725, true, QStringLiteral("녹음 파일 열기 (62분 5초)")},
  };
  for (const Case& c : cases) {
    MenuSnapshotInputs inputs = signedInIdle();
    inputs.lastRecordingDuration = c.duration;
    inputs.hasLastRecordingFile = c.file;
    const MenuSnapshot snapshot = makeMenuSnapshot(inputs);
    EXPECT_EQ(snapshot.lastRecordingLabel, c.label);
    // The flag follows the file alone, whether or not a duration is known.
    EXPECT_EQ(snapshot.hasLastRecording, c.file);
  }
}

}  // namespace
}  // namespace welm
