#pragma once
// The Permissions tab over the permissions controller: the four grants with their state and a
// fix-it button each; each appearance reads the grants again.
#include "Settings/PermissionSettingsSnapshot.h"
#include "Settings/SettingsNeighbours.h"
#include "Settings/SettingsTab.h"

namespace welm {

class PermissionSettingsBody;

class PermissionSettingsView : public SettingsTab {
  Q_OBJECT

 public:
  explicit PermissionSettingsView(SettingsNeighbours neighbours, QWidget* parent = nullptr);

  PermissionSettingsSnapshot snapshot();
  PermissionSettingsBody* body() const { return body_; }

  void appear() override;

 protected:
  void redraw() override;

 private:
  SettingsNeighbours n_;
  PermissionSettingsBody* body_;
};

}  // namespace welm
