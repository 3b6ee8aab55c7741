#pragma once
// Tells when the network path changes between usable and unusable. The upload queue uses it to
// retry when the network comes back; tests drive it with a fake.
//
// Threads: lives on the main thread; reports arrive there.
#include <QObject>

namespace welm {

class NetworkPathMonitor : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Starts watching. The first report comes soon after; later ones follow changes.
  virtual void start() = 0;

 signals:
  // `satisfied`: the path is usable.
  void pathUpdated(bool satisfied);
};

}  // namespace welm
