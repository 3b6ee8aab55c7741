#pragma once
// The General tab over the login item, the update controller and the hub: redrawn on their
// changes; each appearance re-reads the login item, since the user may have changed it elsewhere.
#include "Settings/GeneralSettingsSnapshot.h"
#include "Settings/SettingsNeighbours.h"
#include "Settings/SettingsTab.h"

namespace welm {

class GeneralSettingsBody;

class GeneralSettingsView : public SettingsTab {
  Q_OBJECT

 public:
  explicit GeneralSettingsView(SettingsNeighbours neighbours, QWidget* parent = nullptr);

  GeneralSettingsSnapshot snapshot();
  GeneralSettingsBody* body() const { return body_; }

  void appear() override;

 protected:
  void redraw() override;

 private:
  void showOnboarding();

  SettingsNeighbours n_;
  GeneralSettingsBody* body_;
};

}  // namespace welm
