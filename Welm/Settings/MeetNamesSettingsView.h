#pragma once
// The Meet names tab over the Meet names controller; each appearance re-reads whether the
// browser host is installed and whether recent calls could not read the Meet page.
#include "Settings/MeetNamesSettingsSnapshot.h"
#include "Settings/SettingsNeighbours.h"
#include "Settings/SettingsTab.h"

namespace welm {

class MeetNamesSettingsBody;

class MeetNamesSettingsView : public SettingsTab {
  Q_OBJECT

 public:
  explicit MeetNamesSettingsView(SettingsNeighbours neighbours, QWidget* parent = nullptr);

  MeetNamesSettingsSnapshot snapshot();
  MeetNamesSettingsBody* body() const { return body_; }

  void appear() override;

 protected:
  void redraw() override;

 private:
  SettingsNeighbours n_;
  MeetNamesSettingsBody* body_;
};

}  // namespace welm
