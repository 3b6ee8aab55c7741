/*
 * Derives the whole status-area model from one MenuInputs value and keeps nothing between calls.
 * derive() sets the shared fields, then tests onboarding, recording and sign-in in that order,
 * each with an early return. Only after those does it describe the job, or the idle state when
 * there is none. A field that a branch does not set keeps its default or the shared value, so
 * branches that must not show a shared value clear it themselves.
 */
#include "KVZCore/Menu/MenuState.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Permissions/FixItPlan.h"

namespace kvz::MenuState {

namespace {

using Job = MeetingJob;

// Names the same tags as the billing check in MenuCopy::pendingUploads. The two have to agree, or
// a queued job's title and detail would give different reasons.
bool isBillingTag(const std::optional<std::string>& tag) {
  return tag && (*tag == "quota_exceeded" || *tag == "workspace_past_due");
}

std::string text(std::string_view copy) { return std::string(copy); }

// Pending uploads win over a denied microphone, which reaches the title only when nothing is
// queued.
void describeIdle(const MenuInputs& inputs, MenuModel& model) {
  model.stage = MenuStage::idle;
  const auto pending = MenuCopy::pendingUploads(inputs.queuedCount, inputs.isUploadingNow, inputs.queueFailureTags);
  if (pending) {
    // Any pending line offers retry, a billing block included.
    model.statusTitle = pending;
    model.showsRetry = true;
  } else if (inputs.permissions.microphone == Permission::denied) {
    model.statusTitle = text(MenuCopy::micDeniedTitle);
    // The missing sound server only picks the detail here; it is not looked at unless the
    // microphone counts as denied.
    model.statusDetail = text(inputs.permissions.soundServerMissing ? MenuCopy::soundServerMissingDetail
                                                                    : MenuCopy::micDeniedDetail);
  } else {
    model.statusTitle = text(MenuCopy::readyToRecord);
  }
}

void describeJob(const MenuInputs& inputs, const Job& job, MenuModel& model) {
  std::visit(
      [&](const auto& state) {
        using State = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<State, Job::Queued>) {
          model.stage = MenuStage::uploading;
          const bool billing = isBillingTag(state.failureTag);
          model.statusTitle = text(billing ? MenuCopy::noMinutesLeft : MenuCopy::queuedTitle);
          // The job's own tag, when present, stands alone, so the detail follows the same failure
          // as the title. Otherwise the tags of the whole queue decide.
          const auto tags = state.failureTag ? std::vector<std::optional<std::string>>{state.failureTag}
                                             : inputs.queueFailureTags;
          // The larger count is shown: a job count of 1 with 3 uploads queued reads "3건". During
          // an upload the line carries no count, and when both counts are 0 there is no detail.
          model.statusDetail =
              MenuCopy::pendingUploads(std::max(state.count, inputs.queuedCount), inputs.isUploadingNow, tags);
          // Unlike the idle state, a billing block offers no retry here.
          model.showsRetry = !billing;
        } else if constexpr (std::is_same_v<State, Job::Uploading>) {
          model.stage = MenuStage::uploading;
          model.statusTitle = text(MenuCopy::uploadingTitle);
          // Stays absent until a fraction above 0 is known, leaving the title alone.
          model.statusDetail = MenuCopy::uploadProgress(state.fraction);
        } else if constexpr (std::is_same_v<State, Job::Processing>) {
          model.stage = MenuStage::processing;
          model.statusTitle = text(MenuCopy::processingTitle);
          model.statusDetail = MenuCopy::stage(state.stage);
        } else if constexpr (std::is_same_v<State, Job::Ready>) {
          model.stage = MenuStage::noteReady;
          model.statusTitle = MenuCopy::noteReady(state.title);
          // Only this case sets the note id and the button label, and it sets both, so one is not
          // present without the other.
          model.openableNoteId = state.noteId;
          model.openNoteLabel = text(MenuCopy::openNote);
          // Any permission value other than granted counts, not just denied.
          model.needsInAppNoteFallback = inputs.permissions.notifications != Permission::granted;
        } else {
          static_assert(std::is_same_v<State, Job::Failed>);
          model.stage = MenuStage::noteFailed;
          model.statusTitle = text(MenuCopy::noteFailedTitle);
          // The reason is shown as the backend wrote it; only an empty one falls back.
          model.statusDetail =
              state.reason && !state.reason->empty() ? *state.reason : text(MenuCopy::noteFailedFallback);
          model.showsRetry = state.retryable;
        }
      },
      job.value());
}

}  // namespace

MenuModel derive(const MenuInputs& inputs) {
  MenuModel model;
  // Computed for each stage; only onboarding clears it again.
  model.fixIts = FixItPlan::fixIts(inputs.permissions);
  if (inputs.recentNoteCount == 0) {
    // A failed load has its own text, so it does not look like an account without notes.
    model.recentNotesEmptyText = text(inputs.recentNotesFailed ? MenuCopy::recentNotesFailed : MenuCopy::recentNotesEmpty);
  }
  model.recordButtonTitle = text(MenuCopy::startRecordingButton);

  // Tested before everything else, so until onboarding is complete neither a recording nor a job
  // shows.
  if (!inputs.onboardingComplete) {
    model.stage = MenuStage::onboarding;
    model.statusTitle = text(MenuCopy::onboardingTitle);
    model.recordButtonTitle = text(MenuCopy::onboardingButton);
    model.fixIts.clear();
    model.recentNotesEmptyText.reset();
    return model;
  }
  // A recording comes before the account: whatever happens to the sign-in (a token the backend
  // refused mid-meeting), the user can always stop what is being recorded.
  if (inputs.isRecording) {
    model.stage = MenuStage::recording;
    model.statusTitle = text(MenuCopy::recordingTitle);
    // The error goes into the detail only; the title and the stop button stay as in an undisturbed
    // recording.
    if (inputs.systemAudioError) model.statusDetail = MenuCopy::systemAudioUnavailable(*inputs.systemAudioError);
    model.silenceWarning = SilenceWarning::evaluate(inputs.micSilentSeconds, inputs.systemSilentSeconds);
    model.recordButtonTitle = text(MenuCopy::stopRecordingButton);
    model.isStopButton = true;
    model.signInWhileRecording = !inputs.signedIn;
    // Signed out, an empty list says nothing about the user's notes, so its text is dropped.
    if (!inputs.signedIn) model.recentNotesEmptyText.reset();
    return model;
  }
  if (!inputs.signedIn) {
    model.stage = MenuStage::signedOut;
    model.statusTitle = text(MenuCopy::signedOutTitle);
    // Recordings that wait for the account say so: they go up after the next sign-in.
    const auto waiting = MenuCopy::pendingUploads(inputs.queuedCount, false, {std::string("auth")});
    // With the fixed "auth" tag, two queued recordings read "올리지 못한 회의 2건, 다시 로그인하면 올라가요",
    // whatever failure codes they carry. An empty queue falls back to the general sign-in text.
    model.statusDetail = waiting ? *waiting : text(MenuCopy::signedOutDetail);
    model.recordButtonTitle = text(MenuCopy::signInButton);
    model.recentNotesEmptyText.reset();
    return model;
  }
  // The job is read only from here on, so it stays hidden while recording or signed out and shows
  // again afterwards if it is still in the inputs.
  if (!inputs.job) {
    describeIdle(inputs, model);
  } else {
    describeJob(inputs, *inputs.job, model);
  }
  return model;
}

}  // namespace kvz::MenuState
