/*
 * Feeds the general settings form from the login item, the update controller and the neighbours'
 * values, and carries out its actions. Each redraw builds a new snapshot, whose handlers call
 * those objects directly or, for the onboarding, this view. The neighbours' objects are held by
 * reference or pointer, so they must outlive the handlers.
 */
#include "Settings/GeneralSettingsView.h"

#include <QLoggingCategory>
#include <filesystem>

#include "Auth/SignInView.h"
#include "Auth/SignInWindowController.h"
#include "Menu/AppVersionString.h"
#include "Menu/LaunchAtLogin.h"
#include "Menu/UpdateController.h"
#include "Onboarding/OnboardingPresenter.h"
#include "Platform/AppPaths.h"
#include "Platform/DesktopLauncher.h"
#include "Settings/GeneralSettingsBody.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcGeneral, "co.quorvanelab.kvz.Settings")

// A fresh install has no recordings folder yet; the file manager opens nothing for a missing one.
void openRecordings(DesktopLauncher& launcher, const QString& root) {
  try {
    // Creating the folder may fail without ending the action: the error is logged and the opening
    // below is still tried, since the folder may exist all the same.
    AppPaths::makePrivateDirectories(root.toStdString());
  } catch (const std::filesystem::filesystem_error& error) {
    qCWarning(lcGeneral, "cannot make the recordings folder: %s", error.what());
  }
  if (!launcher.openFolder(root)) qCWarning(lcGeneral, "the file manager did not open the recordings folder");
}

}  // namespace

GeneralSettingsView::GeneralSettingsView(SettingsNeighbours neighbours, QWidget* parent)
    : SettingsTab(QStringLiteral("일반"), QStringLiteral("gearshape"), parent),
      n_(std::move(neighbours)),
      body_(new GeneralSettingsBody()) {
  setForm(body_);
  follow(&n_.launch);
  follow(&n_.updates);
  follow(n_.hub);
  redraw();
}

GeneralSettingsSnapshot GeneralSettingsView::snapshot() {
  GeneralSettingsSnapshot s;
  s.launchAtLogin = n_.launch.isEnabled();
  s.launchProblem = n_.launch.problem();
  // The count function is optional; without it the count is 0 and no recovery text is set. A count
  // of 2 gives "중단된 녹음 2건 복구됨".
  const int recovered = n_.recoveredCount ? n_.recoveredCount() : 0;
  if (recovered >= 1) s.recoveryText = QStringLiteral("중단된 녹음 %1건 복구됨").arg(recovered);
  s.versionText = appVersionNumber();
  s.canCheckForUpdates = n_.updates.canCheck();
  LaunchAtLogin* launch = &n_.launch;
  s.onLaunchAtLogin = [launch](bool on) { launch->setEnabled(on); };
  DesktopLauncher* launcher = &n_.launcher;
  // Copies the root path into the handler, so this one does not depend on the view.
  s.onOpenRecordings = [launcher, root = n_.recordingsRoot] { openRecordings(*launcher, root); };
  s.onShowOnboarding = [this] { showOnboarding(); };
  UpdateController* updates = &n_.updates;
  s.onCheckForUpdates = [updates] {
    // The button is disabled meanwhile; the controller drops a check anyway.
    if (updates->canCheck()) updates->checkForUpdates();
  };
  return s;
}

void GeneralSettingsView::appear() { n_.launch.refresh(); }

void GeneralSettingsView::redraw() { body_->apply(snapshot()); }

// Chains three steps: the onboarding window, then the sign-in window, then the start of a
// recording. Each later step runs from a callback passed to the one before.
void GeneralSettingsView::showOnboarding() {
  // A QPointer turns null when the hub is destroyed. A hub that was null from the start therefore
  // makes the final action do nothing.
  QPointer<QObject> hub = n_.hub;
  AuthController* auth = &n_.auth;
  SignInWindowController* signIn = &n_.signIn;
  std::function<void()> startRecording = n_.startRecording;
  // The onboarding window may outlive this tab: its actions hold only the hub, weakly.
  n_.onboarding.show(n_.permissions, n_.auth, kvz::OnboardingStep::welcome, [hub, auth, signIn, startRecording] {
    // Checked before auth and signIn are touched, because those are plain pointers that cannot
    // tell whether their objects still exist.
    if (!hub) return;
    signIn->show(*auth, [hub, startRecording] {
      // Checked again because the hub may disappear between the sign-in window opening and this
      // callback. startRecording may also be empty.
      if (hub && startRecording) startRecording();
    });
  });
}

}  // namespace welm
