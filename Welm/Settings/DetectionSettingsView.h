#pragma once
// The Detection tab over the live detector's switches, the calendar access text and the
// notifications permission. A switch writes the whole settings value back into the detector and
// saves it; the calendar switch also tells the permissions whether a calendar matters.
#include "Settings/DetectionSettingsSnapshot.h"
#include "Settings/SettingsNeighbours.h"
#include "Settings/SettingsTab.h"

namespace kvz {
struct DetectorSettings;
}

namespace welm {

class DetectionSettingsBody;

class DetectionSettingsView : public SettingsTab {
  Q_OBJECT

 public:
  explicit DetectionSettingsView(SettingsNeighbours neighbours, QWidget* parent = nullptr);

  DetectionSettingsSnapshot snapshot();
  DetectionSettingsBody* body() const { return body_; }

 protected:
  void redraw() override;

 private:
  // Copies the live settings, sets one switch, writes them back and saves them.
  void setSwitch(bool kvz::DetectorSettings::*field, bool on);
  void setCalendar(bool on);

  SettingsNeighbours n_;
  DetectionSettingsBody* body_;
};

}  // namespace welm
