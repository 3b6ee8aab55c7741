#pragma once
// System sleep and wake as seen by a recording. Whoever watches the login manager owns one and
// emits on the main thread; a running capture engine listens from start to stop. willSleep() is
// handled before the emit returns, so a sleep delay held by the emitter may be released afterwards.
#include <QObject>

namespace welm {

class SleepSignals : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void willSleep();
  void didWake();
};

}  // namespace welm
