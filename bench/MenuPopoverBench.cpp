// Main-thread CPU of the menu while a recording streams levels: snapshots at the meter rate (20 a
// second) into the tray's popover, once with the popover shown and once hidden, in the same run.
// A hidden popover should cost a small fraction of a shown one, and a shown one a few percent of a
// core at most.
// Usage: MenuPopoverBench [seconds per phase]   (default 5)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Menu/MenuPopover.h"
#include "Menu/MenuSnapshotMaker.h"
#include "Menu/MenuSnapshotSource.h"
#include "Menu/MenuTray.h"

namespace {

class RecordingSource : public welm::MenuSnapshotSource {
 public:
  RecordingSource() {
    inputs_.menu.onboardingComplete = true;
    inputs_.menu.signedIn = true;
    inputs_.menu.isRecording = true;
    inputs_.menu.recentNoteCount = 3;
    inputs_.recentNotes = {{"n1", "주간 제품 회의"}, {"n2", "디자인 리뷰"}, {"n3", "채용 1:1"}};
    inputs_.accountLabel = "jiwoo.kim@example.com";
    inputs_.captionsSupported = true;
  }
  welm::MenuSnapshot snapshot() const override { return welm::makeMenuSnapshot(inputs_); }
  void tick(int n) {
    inputs_.menu.elapsedSeconds = n / 20.0;
    inputs_.micLevel = static_cast<float>((n * 7 % 100) / 100.0);
    inputs_.systemLevel = static_cast<float>((n * 13 % 100) / 100.0);
    emit changed();
  }

 private:
  welm::MenuSnapshotInputs inputs_;
};

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// CPU milliseconds the main thread spends per wall second while levels stream for `seconds`.
double phase(RecordingSource& source, int seconds, bool streaming = true) {
  QTimer levels;
  int n = 0;
  QObject::connect(&levels, &QTimer::timeout, [&] { source.tick(++n); });
  if (streaming) levels.start(50);
  const double cpuStart = threadCpuMs();
  QElapsedTimer wall;
  wall.start();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  return (threadCpuMs() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  RecordingSource source;
  welm::MenuTray tray(source, [] { return true; });
  tray.popover()->popUp(std::nullopt);
  const double shown = phase(source, seconds);
  tray.popover()->hide();
  const double hidden = phase(source, seconds);
  // For reference: the same hidden popover with no snapshot arriving.
  const double still = phase(source, seconds, false);
  std::printf("main-thread CPU, 20 snapshots/s: popover shown %.1f ms/s, hidden %.1f ms/s (%.0f%% of shown); "
              "hidden without snapshots %.1f ms/s\n",
              shown, hidden, shown > 0 ? 100 * hidden / shown : 0, still);
  return 0;
}
