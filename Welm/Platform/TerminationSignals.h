#pragma once
// SIGTERM and SIGINT delivered through the event loop: while an instance lives, either signal runs
// its callback on the thread that made it (the main thread) instead of ending the process; the
// default actions come back when it goes. One instance at a time.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace welm {

class TerminationSignals : public QObject {
 public:
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals() override;

  // From now on both signals are ignored, also after this object went (the process is ending on
  // its own, within its own bound).
  void ignoreFromNow();

 private:
  static inline int writeEnd_ = -1;
  int fds_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> onSignal_;
  bool ignoring_ = false;
};

}  // namespace welm
