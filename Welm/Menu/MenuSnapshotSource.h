#pragma once
// Where the tray and its popover get their snapshots from: the live view over the controllers in
// the application, a fixed value in tests. Main thread.
#include <QObject>

#include "Menu/MenuSnapshot.h"

namespace welm {

class MenuSnapshotSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // A fresh snapshot of the current state; reading it changes nothing.
  virtual MenuSnapshot snapshot() const = 0;

 signals:
  // Something the snapshot is made from changed.
  void changed();
};

}  // namespace welm
