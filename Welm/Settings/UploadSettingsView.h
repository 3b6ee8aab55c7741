#pragma once
// The Upload tab over the upload queue's published list and the hub's menu model; each
// appearance re-reads the pending uploads from disk.
#include <QLocale>
#include <QTimeZone>

#include "Settings/SettingsNeighbours.h"
#include "Settings/SettingsTab.h"
#include "Settings/UploadSettingsSnapshot.h"

namespace welm {

class UploadSettingsBody;

class UploadSettingsView : public SettingsTab {
  Q_OBJECT

 public:
  explicit UploadSettingsView(SettingsNeighbours neighbours, QLocale locale = QLocale(QLocale::Korean, QLocale::SouthKorea),
                              QTimeZone zone = QTimeZone::systemTimeZone(), QWidget* parent = nullptr);

  UploadSettingsSnapshot snapshot();
  UploadSettingsBody* body() const { return body_; }

  void appear() override;

 protected:
  void redraw() override;

 private:
  SettingsNeighbours n_;
  QLocale locale_;
  QTimeZone zone_;
  UploadSettingsBody* body_;
};

}  // namespace welm
