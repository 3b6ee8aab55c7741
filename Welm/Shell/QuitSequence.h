#pragma once
// The one way the application ends. Every quit request (the quit item once the hub let it go,
// SIGTERM or SIGINT, the session's end, the updater's restart, any QCoreApplication::quit) comes
// here; the first runs the steps below in this order, later ones are logged and ignored:
//   0. wait until the recording settled: no start, stop or delivery to the upload store in flight
//      (the hub lets nothing new begin, and a stop gives up its join), at most kSettleBound;
//   1. refuse hand-overs: a later start waits for this copy to end instead of being handed to it;
//   2. make the recording safe (the hub's shutdown: a running engine is dropped, its session
//      stays on disk for the next start's recovery; the upload queue stops, pending uploads stay);
//   3. cancel outside work that must not outlive the copy (each named cancel, in the order added);
//   4. hide every window and the tray, whatever a window's close handler would say;
//   5. arm the exit deadline: from here the process ends within kExitBound, even when a
//      coroutine or a worker hangs in the teardown; such an end is logged with what still ran
//      and has the status kRescuedStatus, so it never passes for a clean one;
//   6. end the event loop with status 0. The single-instance lock goes with the process itself.
// Main thread.
#include <QObject>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace welm {

class QuitSequence final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSettleBound{10000};
  static constexpr std::chrono::milliseconds kExitBound{10000};
  // The exit status of a quit the deadline had to end (EX_SOFTWARE: the teardown hung).
  static constexpr int kRescuedStatus = 70;

  struct Steps {
    // Calls its argument once the recording settled (at once when it is).
    std::function<void(std::function<void()> settled)> settle;
    std::function<void()> refuseHandOver;
    std::function<void()> makeRecordingSafe;
    // The tray's icon and menu; the windows are hidden by the sequence itself.
    std::function<void()> hideTray;
    std::function<void()> armDeadline;
    std::function<void(int status)> endLoop;
    // How long step 0 waits before the sequence goes on without it.
    std::chrono::milliseconds settleBound = kSettleBound;
  };

  explicit QuitSequence(Steps steps, QObject* parent = nullptr);

  // Step 3's work, e.g. "update download" with the update controller's cancel.
  void addCancel(std::string name, std::function<void()> cancel);
  // Routes every QEvent::Quit the application receives into request(): a window refusing its
  // close can no longer cancel the end, and nothing ends the loop behind the sequence's back.
  void catchQuitEvents();

  // Runs the sequence once; `reason` goes to the log. Steps 1 to 6 run once the recording settled,
  // possibly on a later turn of the event loop.
  void request(const char* reason);
  bool isQuitting() const { return quitting_; }

  // Hides every top-level widget and window without asking them.
  static void hideAllWindows();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Cancel {
    std::string name;
    std::function<void()> run;
  };

  // Steps 1 to 6, once.
  void tearDown();

  Steps steps_;
  std::vector<Cancel> cancels_;
  bool quitting_ = false;
  bool tornDown_ = false;
};

}  // namespace welm
