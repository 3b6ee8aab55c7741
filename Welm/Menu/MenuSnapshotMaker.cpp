/*
 * Builds the value the popover draws from the live values gathered elsewhere. makeMenuSnapshot()
 * derives the menu model, converts the strings for Qt and copies the rest, while two helpers read
 * the current job for its upload fraction and for a billing hold. Inputs are only read, and each
 * call starts from a fresh snapshot.
 */
#include "Menu/MenuSnapshotMaker.h"

#include "KVZCore/Menu/ElapsedText.h"
#include "KVZCore/Menu/LastRecordingLabel.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Menu/MenuState.h"

namespace welm {
namespace {

// Keeps absent and empty apart: no value stays no value, while an empty string becomes a present,
// empty QString.
std::optional<QString> text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return QString::fromStdString(*value);
}

}  // namespace

QString currentMeetingLabel(kvz::MeetingPlatform platform) {
  const std::string_view name = kvz::displayName(platform);
  // A string_view need not end in a null character, so the length is passed along.
  return QStringLiteral("지금 ") + QString::fromUtf8(name.data(), static_cast<int>(name.size())) +
         QStringLiteral(" 회의가 있어요");
}

std::optional<double> uploadFraction(const std::optional<kvz::MeetingJob>& job) {
  if (!job) return std::nullopt;
  // Other job states give no value instead of 0, so an upload that has just started at 0 can be
  // told from no upload.
  if (const auto* uploading = job->as<kvz::MeetingJob::Uploading>()) return uploading->fraction;
  return std::nullopt;
}

bool isQuotaBlocked(const std::optional<kvz::MeetingJob>& job) {
  if (!job) return false;
  const auto* queued = job->as<kvz::MeetingJob::Queued>();
  // A queued job without a failure tag is simply waiting, so the tag's presence is checked before
  // it is compared.
  return queued && queued->failureTag &&
         (*queued->failureTag == "quota_exceeded" || *queued->failureTag == "workspace_past_due");
}

MenuSnapshot makeMenuSnapshot(const MenuSnapshotInputs& inputs) {
  const kvz::MenuInputs& menu = inputs.menu;
  MenuSnapshot snapshot;
  // The model and the flags copied below come from the same menu inputs, so they describe the same
  // moment.
  snapshot.model = kvz::MenuState::derive(menu);
  snapshot.elapsedText = QString::fromStdString(kvz::elapsedText(menu.elapsedSeconds));
  snapshot.isRecording = menu.isRecording;
  snapshot.micLevel = inputs.micLevel;
  snapshot.systemLevel = inputs.systemLevel;
  snapshot.signedIn = menu.signedIn;
  snapshot.accountText = QString::fromStdString(inputs.accountLabel);
  // The test is for presence, not for the number: zero minutes left still gets its text, and only
  // an unknown amount leaves the field empty.
  if (menu.remainingMinutes) snapshot.minutesText = QString::fromStdString(kvz::MenuCopy::remaining(*menu.remainingMinutes));
  if (inputs.currentMeetingPlatform) snapshot.currentMeetingLabel = currentMeetingLabel(*inputs.currentMeetingPlatform);
  snapshot.recentNotes = inputs.recentNotes;
  snapshot.lastRecordingLabel =
      QString::fromStdString(kvz::lastRecordingLabel(inputs.lastRecordingDuration, inputs.hasLastRecordingFile));
  // Follows the joined file and not the duration, so a known duration without a file leaves this
  // false.
  snapshot.hasLastRecording = inputs.hasLastRecordingFile;
  snapshot.versionText = QString::fromStdString(inputs.versionText);
  snapshot.availableVersion = text(inputs.availableVersion);
  snapshot.updateProgress = text(inputs.updateProgress);
  snapshot.canCheckForUpdates = inputs.canCheckForUpdates;
  snapshot.uploadFraction = uploadFraction(menu.job);
  snapshot.isQuotaBlocked = isQuotaBlocked(menu.job);
  snapshot.flash = text(inputs.flash);
  snapshot.captionsSupported = inputs.captionsSupported;
  snapshot.captionPanelVisible = inputs.captionPanelVisible;
  return snapshot;
}

}  // namespace welm
