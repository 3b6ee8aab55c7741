/*
 * Turns the hub's present state into one value the popover can draw, and gives that value the
 * actions its clicks run. snapshot() reads everything afresh on each call, lets makeMenuSnapshot
 * derive the display part, and has bindActions fill in the handlers. Nothing is cached here: the
 * changed signal only announces that a new snapshot is worth asking for. Handlers read the hub's
 * state at the click, which may have moved on since the snapshot was drawn.
 */
#include "Shell/MenuContentView.h"

#include <QUrl>

#include "API/AppConfig.h"
#include "Menu/AppVersionString.h"
#include "KVZCore/Onboarding/OnboardingStep.h"
#include "Menu/MenuSnapshotMaker.h"
#include "Platform/DesktopLauncher.h"
#include "Shell/RecorderController.h"

namespace welm {

MenuContentView::MenuContentView(RecorderController& hub, DesktopLauncher& launcher, std::function<void()> openSettings,
                                 QObject* parent)
    : MenuSnapshotSource(parent), hub_(&hub), launcher_(launcher), openSettings_(std::move(openSettings)) {
  connect(&hub, &RecorderController::changed, this, &MenuSnapshotSource::changed);
  // The hub does not forward the update controller's changes, so without this second connection a
  // new version or download progress would not announce itself.
  connect(&hub.updates(), &UpdateController::changed, this, &MenuSnapshotSource::changed);
}

MenuSnapshot MenuContentView::snapshot() const {
  // Once the hub is destroyed the result is a default snapshot, with no actions bound.
  if (!hub_) return {};
  const RecorderController& hub = *hub_;
  MenuSnapshotInputs inputs;
  inputs.menu = hub.menuInputs();
  inputs.micLevel = hub.micLevel();
  inputs.systemLevel = hub.systemLevel();
  inputs.accountLabel = hub.auth().accountLine().toStdString();
  if (const auto event = hub.detection().currentEvent()) inputs.currentMeetingPlatform = event->platform;
  inputs.recentNotes = hub.notes().recentNotes();
  // The optional inputs are set only when the hub has a value, so an unset field tells "none"
  // apart from a real zero or an empty text.
  if (const auto& last = hub.lastRecording()) inputs.lastRecordingDuration = last->duration;
  inputs.hasLastRecordingFile = hub.lastRecordingURL().has_value();
  inputs.versionText = appVersionString().toStdString();
  if (const auto& version = hub.updates().availableVersion()) inputs.availableVersion = version->toStdString();
  inputs.canCheckForUpdates = hub.updates().canCheck();
  if (const auto progress = hub.updates().progressText()) inputs.updateProgress = progress->toStdString();
  if (const auto& flash = hub.flashMessage()) inputs.flash = flash->toStdString();
  inputs.captionsSupported = hub.captions().supported();
  inputs.captionPanelVisible = hub.captions().panelVisible();
  MenuSnapshot snapshot = makeMenuSnapshot(inputs);
  bindActions(snapshot);
  return snapshot;
}

void MenuContentView::bindActions(MenuSnapshot& s) const {
  // Each action holds the hub weakly: a click that arrives during shutdown does nothing.
  const QPointer<RecorderController> hub = hub_;
  // Wraps an action that takes the hub into a handler without arguments. Handlers that receive a
  // note id or a fix, or return a value, cannot use it and repeat the null check themselves.
  const auto with = [hub](auto action) {
    return [hub, action] {
      if (hub) action(*hub);
    };
  };
  // Chosen at the click, not when the snapshot was made. Both calls ask the tracker first, so a
  // click it does not allow in the current phase changes nothing.
  s.onToggleRecord = with([](RecorderController& h) { h.isRecording() ? h.stopRecording() : h.startRecording(); });
  // signInAction() only builds the function that shows the window; the second pair of parentheses
  // runs it.
  s.onSignIn = with([](RecorderController& h) { h.signInAction()(); });
  s.onOnboarding = with([](RecorderController& h) {
    h.onboarding().show(h.permissions(), h.auth(), std::nullopt, h.signInAction());
  });
  s.onOpenNote = with([](RecorderController& h) {
    const auto& job = h.jobs().job;
    // Without a job, or with one in another state than Ready, no note is opened, but the job is
    // still acknowledged below.
    if (const auto* ready = job ? job->as<kvz::MeetingJob::Ready>() : nullptr) {
      h.noteRouter().open({kvz::NoteOpenRequest::MenuCurrentNote{ready->noteId}});
    }
    h.acknowledgeJob();
  });
  s.onOpenRecentNote = [hub](const std::string& noteId) {
    if (hub) hub->noteRouter().open({kvz::NoteOpenRequest::RecentRow{noteId}});
  };
  s.onOpenAllNotes = with([](RecorderController& h) { h.noteRouter().open({kvz::NoteOpenRequest::AllNotes{}}); });
  s.onShown = with([](RecorderController& h) { h.reloadWhatFailed(); });
  s.onToggleCaptions = with([](RecorderController& h) { h.toggleCaptionPanel(); });
  s.onRetry = with([](RecorderController& h) { h.retryUploads(); });
  s.onDismissJob = with([](RecorderController& h) { h.acknowledgeJob(); });
  s.onDismissFlash = with([](RecorderController& h) { h.dismissFlash(); });
  s.onFix = [hub](kvz::FixIt fixIt) {
    if (hub) hub->permissions().fix(fixIt);
  };
  // False once the hub is gone, like a fix that is not possible.
  s.canFix = [hub](kvz::FixIt fixIt) { return hub && hub->permissions().canFix(fixIt); };
  // Every missing grant is walked through in onboarding, from its first permission step, even
  // after onboarding was finished once.
  s.onOpenAllPermissions = with([](RecorderController& h) {
    h.onboarding().show(h.permissions(), h.auth(), kvz::OnboardingStep::microphone, h.signInAction());
  });
  s.onOpenSettings = openSettings_;
  s.onRevealRecording = with([](RecorderController& h) { h.revealLastRecording(); });
  s.onCheckUpdates = with([](RecorderController& h) { h.updates().checkForUpdates(); });
  // The handler captures the launcher's address instead of the view, so a snapshot may outlive the
  // view, though not the launcher.
  DesktopLauncher* launcher = &launcher_;
  s.onSubscriptionHelp = [launcher] { launcher->openWebPage(AppConfig::consoleURL()); };
  // Goes through the hub's question, which may keep the application running, instead of ending it
  // directly.
  s.onQuit = with([](RecorderController& h) { h.confirmQuit(); });
}

}  // namespace welm
