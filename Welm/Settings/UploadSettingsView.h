#pragma once
// The Upload tab over the upload queue's published list and the hub's menu model; each
// appearance re-reads the pending uploads from disk. While nobody is signed in the queue lists
// nothing, so the tab lists what waits on disk itself (read on appearance, on a change of the
// account and after a delete). A delete asks first.
#include <QLocale>
#include <QTimeZone>

#include <vector>

#include "KVZCore/Upload/PendingUploadManifest.h"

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
  // The recordings on disk, while nobody is signed in.
  void readWaiting();
  void discard(const std::string& fileName);

  SettingsNeighbours n_;
  std::vector<kvz::PendingUploadManifest> waiting_;
  bool signedIn_ = false;
  QLocale locale_;
  QTimeZone zone_;
  UploadSettingsBody* body_;
};

}  // namespace welm
