#include "KVZCore/Menu/MacMenuState.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>

#include "KVZCore/Menu/MacMenuCopy.h"
#include "KVZCore/Permissions/MacFixItPlan.h"

namespace kvz::MacMenuState {

namespace {

using Job = MacMeetingJob;

bool isBillingTag(const std::optional<std::string>& tag) {
  return tag && (*tag == "quota_exceeded" || *tag == "workspace_past_due");
}

std::string text(std::string_view copy) { return std::string(copy); }

void describeIdle(const MacMenuInputs& inputs, MacMenuModel& model) {
  model.stage = MacMenuStage::idle;
  const auto pending = MacMenuCopy::pendingUploads(inputs.queuedCount, inputs.isUploadingNow, inputs.queueFailureTags);
  if (pending) {
    // Any pending line offers retry, a billing block included.
    model.statusTitle = pending;
    model.showsRetry = true;
  } else if (inputs.permissions.microphone == MacPermission::denied) {
    model.statusTitle = text(MacMenuCopy::micDeniedTitle);
    model.statusDetail = text(MacMenuCopy::micDeniedDetail);
  } else {
    model.statusTitle = text(MacMenuCopy::readyToRecord);
  }
}

void describeJob(const MacMenuInputs& inputs, const Job& job, MacMenuModel& model) {
  std::visit(
      [&](const auto& state) {
        using State = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<State, Job::Queued>) {
          model.stage = MacMenuStage::uploading;
          const bool billing = isBillingTag(state.failureTag);
          model.statusTitle = text(billing ? MacMenuCopy::noMinutesLeft : MacMenuCopy::queuedTitle);
          const auto tags = state.failureTag ? std::vector<std::optional<std::string>>{state.failureTag}
                                             : inputs.queueFailureTags;
          model.statusDetail =
              MacMenuCopy::pendingUploads(std::max(state.count, inputs.queuedCount), inputs.isUploadingNow, tags);
          model.showsRetry = !billing;
        } else if constexpr (std::is_same_v<State, Job::Uploading>) {
          model.stage = MacMenuStage::uploading;
          model.statusTitle = text(MacMenuCopy::uploadingTitle);
          model.statusDetail = MacMenuCopy::uploadProgress(state.fraction);
        } else if constexpr (std::is_same_v<State, Job::Processing>) {
          model.stage = MacMenuStage::processing;
          model.statusTitle = text(MacMenuCopy::processingTitle);
          model.statusDetail = MacMenuCopy::stage(state.stage);
        } else if constexpr (std::is_same_v<State, Job::Ready>) {
          model.stage = MacMenuStage::noteReady;
          model.statusTitle = MacMenuCopy::noteReady(state.title);
          model.openableNoteId = state.noteId;
          model.openNoteLabel = text(MacMenuCopy::openNote);
          model.needsInAppNoteFallback = inputs.permissions.notifications != MacPermission::granted;
        } else {
          static_assert(std::is_same_v<State, Job::Failed>);
          model.stage = MacMenuStage::noteFailed;
          model.statusTitle = text(MacMenuCopy::noteFailedTitle);
          // The reason is shown as the backend wrote it; only an empty one falls back.
          model.statusDetail =
              state.reason && !state.reason->empty() ? *state.reason : text(MacMenuCopy::noteFailedFallback);
          model.showsRetry = state.retryable;
        }
      },
      job.value());
}

}  // namespace

MacMenuModel derive(const MacMenuInputs& inputs) {
  MacMenuModel model;
  model.fixIts = MacFixItPlan::fixIts(inputs.permissions);
  if (inputs.recentNoteCount == 0) {
    model.recentNotesEmptyText = text(inputs.recentNotesFailed ? MacMenuCopy::recentNotesFailed : MacMenuCopy::recentNotesEmpty);
  }
  model.recordButtonTitle = text(MacMenuCopy::startRecordingButton);

  if (!inputs.onboardingComplete) {
    model.stage = MacMenuStage::onboarding;
    model.statusTitle = text(MacMenuCopy::onboardingTitle);
    model.recordButtonTitle = text(MacMenuCopy::onboardingButton);
    model.fixIts.clear();
    model.recentNotesEmptyText.reset();
    return model;
  }
  if (!inputs.signedIn) {
    model.stage = MacMenuStage::signedOut;
    model.statusTitle = text(MacMenuCopy::signedOutTitle);
    // Recordings that wait for the account say so: they go up after the next sign-in.
    const auto waiting = MacMenuCopy::pendingUploads(inputs.queuedCount, false, {std::string("auth")});
    model.statusDetail = waiting ? *waiting : text(MacMenuCopy::signedOutDetail);
    model.recordButtonTitle = text(MacMenuCopy::signInButton);
    model.recentNotesEmptyText.reset();
    return model;
  }
  if (inputs.isRecording) {
    model.stage = MacMenuStage::recording;
    model.statusTitle = text(MacMenuCopy::recordingTitle);
    if (inputs.systemAudioError) model.statusDetail = MacMenuCopy::systemAudioUnavailable(*inputs.systemAudioError);
    model.silenceWarning = MacSilenceWarning::evaluate(inputs.micSilentSeconds, inputs.systemSilentSeconds);
    model.recordButtonTitle = text(MacMenuCopy::stopRecordingButton);
    model.isStopButton = true;
    return model;
  }
  if (!inputs.job) {
    describeIdle(inputs, model);
  } else {
    describeJob(inputs, *inputs.job, model);
  }
  return model;
}

}  // namespace kvz::MacMenuState
