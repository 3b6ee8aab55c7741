/*
 * Connects the Meet names form to its controller. Each redraw copies the controller's state into a
 * snapshot and applies it to the body; the handlers call the controller or open the install page.
 * They capture those objects rather than the view, so both must outlive the handlers.
 */
#include "Settings/MeetNamesSettingsView.h"

#include "API/AppConfig.h"
#include "Meet/MeetNamesController.h"
#include "Platform/DesktopLauncher.h"
#include "Settings/MeetNamesSettingsBody.h"

namespace welm {

MeetNamesSettingsView::MeetNamesSettingsView(SettingsNeighbours neighbours, QWidget* parent)
    : SettingsTab(QStringLiteral("Meet 이름"), QStringLiteral("person.2.badge.key"), parent),
      n_(std::move(neighbours)),
      body_(new MeetNamesSettingsBody()) {
  setForm(body_);
  follow(&n_.meetNames);
  follow(n_.hub);
  redraw();
}

MeetNamesSettingsSnapshot MeetNamesSettingsView::snapshot() {
  MeetNamesSettingsSnapshot s;
  s.enabled = n_.meetNames.enabled();
  s.hostInstalled = n_.meetNames.hostInstalled();
  s.browserMissing = n_.meetNames.browserMissing();
  s.supportedBrowsers = QString::fromStdString(MeetHostInstaller::supportedBrowserNames());
  s.warning = n_.meetNames.lastWarning();
  // Converts each filesystem path to a QString, reading its bytes as UTF-8; an empty result hides
  // the advice in the body.
  for (const auto& path : n_.meetNames.replaceableProgramPaths()) {
    s.replaceableProgramPaths.push_back(QString::fromStdString(path.string()));
  }
  MeetNamesController* names = &n_.meetNames;
  s.onEnabled = [names](bool on) { names->setEnabled(on); };
  s.onReinstall = [names] { names->reinstall(); };
  DesktopLauncher* launcher = &n_.launcher;
  s.onOpenInstallPage = [launcher] { launcher->openWebPage(AppConfig::meetExtensionInstallURL()); };
  return s;
}

// Asks the controller to look again, rather than redrawing from values it already holds.
void MeetNamesSettingsView::appear() { n_.meetNames.refresh(); }

void MeetNamesSettingsView::redraw() { body_->apply(snapshot()); }

}  // namespace welm
