// Times what a user waits for in a note window that is already on screen: a note arriving with
// 375, 750, 1,500 and 3,000 turns, then a speaker renamed (the local names, then the server's note
// with the same names), then a change of the window's width. Both hosts of the note body count: the
// note window and the notes list's detail pane.
//
// Each event is measured in main-thread CPU time until the event loop is idle (paints included),
// each note size in a fresh process of this program, so that the heap an earlier size left behind
// weighs on no later one; the rounds take the sizes in turn and the medians count. Budget: at 3,000
// turns every event under 1 s, and each doubling of the turns at most 2.3x the time of the step
// before. Times under 10 ms are within the noise of a shared machine and count as 10 ms for the
// doubling check.
// Usage: NoteWindowShownBench [rounds]   (default 7; medians count)
//        NoteWindowShownBench --one <host> <turns>   (one measurement; prints the three times)
// Exits 1 when a budget is broken.
#include <time.h>

#include <QApplication>
#include <QProcess>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/WelmAppearance.h"
#include "LongNoteFixture.h"
#include "KVZCore/Notes/NoteViewState.h"
#include "Notes/NoteDetailBody.h"
#include "Notes/NotesListBody.h"

namespace {

constexpr std::array<int, 4> kTurnCounts{375, 750, 1500, 3000};
constexpr double kBudgetMs = 1000;
constexpr double kDoublingRatio = 2.3;
constexpr double kNoiseFloorMs = 10;

double threadMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the event loop until nothing is left: layouts, paints and deferred deletions.
void settle() {
  for (int pass = 0; pass < 4; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

double timed(const std::function<void()>& event) {
  const double start = threadMs();
  event();
  settle();
  return threadMs() - start;
}

// One host of the note body: shown as a window, then fed the note's snapshots.
struct Host {
  const char* name;
  int width;
  std::function<std::unique_ptr<QWidget>(const welm::NoteDetailSnapshot&)> make;
  std::function<void(QWidget&, const welm::NoteDetailSnapshot&)> publish;
};

welm::NotesListSnapshot listAround(const welm::NoteDetailSnapshot& detail) {
  welm::NotesListSnapshot list;
  kvz::NoteSummary row;
  row.id = "note-bench";
  row.title = "분기 로드맵 점검";
  list.rows = {row};
  list.state = kvz::NotesListState{kvz::NotesListState::Results{{row.id}}};
  list.selection = row.id;
  list.detail = detail;
  list.detail.embedded = true;
  return list;
}

const Host kHosts[] = {
    {"note window", 620,
     [](const welm::NoteDetailSnapshot& s) -> std::unique_ptr<QWidget> { return std::make_unique<welm::NoteDetailBody>(s); },
     [](QWidget& w, const welm::NoteDetailSnapshot& s) { static_cast<welm::NoteDetailBody&>(w).setSnapshot(s); }},
    {"notes list detail", 980,
     [](const welm::NoteDetailSnapshot& s) -> std::unique_ptr<QWidget> {
       return std::make_unique<welm::NotesListBody>(listAround(s));
     },
     [](QWidget& w, const welm::NoteDetailSnapshot& s) { static_cast<welm::NotesListBody&>(w).setSnapshot(listAround(s)); }},
};

struct Times {
  double arrival = 0;
  double rename = 0;
  double width = 0;
};

Times measureOnce(const Host& host, int turns) {
  const std::vector<kvz::Speaker> named{{"2A", "김 팀장"}};
  auto window = host.make(welm::NoteDetailSnapshot{});
  window->resize(host.width, 720);
  window->show();
  settle();

  Times times;
  welm::NoteDetailSnapshot shown = bench::longNote(turns, named);
  times.arrival = timed([&] { host.publish(*window, shown); });

  // The rename as the store publishes it: the field opens, the local names apply while saving,
  // then the server's note arrives with the same names in its own order.
  shown.renameTarget = "2B";
  shown.renameDraft = "박서연";
  host.publish(*window, shown);
  settle();
  const std::vector<kvz::Speaker> local{{"2A", "김 팀장"}, {"2B", "박서연"}};
  const std::vector<kvz::Speaker> server{{"2B", "박서연"}, {"2A", "김 팀장"}};
  welm::NoteDetailSnapshot saving = bench::longNote(turns, local);
  saving.renameTarget = shown.renameTarget;
  saving.renameDraft = shown.renameDraft;
  saving.renameSaving = true;
  const welm::NoteDetailSnapshot saved = bench::longNote(turns, server);
  times.rename = timed([&] {
    host.publish(*window, saving);
    settle();
    host.publish(*window, saved);
  });

  times.width = timed([&] { window->resize(host.width + 380, 720); });
  return times;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians count; the fastest round of each size is shown beside them, so a reader can tell the
// program's own growth from a machine that was busy during some rounds.
bool report(const char* host, const char* event, const std::array<std::vector<double>, kTurnCounts.size()>& rounds) {
  std::array<double, kTurnCounts.size()> ms{};
  for (std::size_t i = 0; i < ms.size(); ++i) ms[i] = median(rounds[i]);
  bool ok = ms.back() < kBudgetMs;
  std::printf("%-18s %-8s", host, event);
  for (std::size_t i = 0; i < ms.size(); ++i) {
    std::printf("  %5d: %7.1f ms [%6.1f]", kTurnCounts[i], ms[i], *std::min_element(rounds[i].begin(), rounds[i].end()));
    if (i > 0) {
      const double ratio = std::max(ms[i], kNoiseFloorMs) / std::max(ms[i - 1], kNoiseFloorMs);
      std::printf(" (x%.2f)", ratio);
      ok = ok && ratio <= kDoublingRatio;
    }
  }
  std::printf("  %s\n", ok ? "ok" : "OVER BUDGET");
  return ok;
}

// One measurement in a fresh process: this program again with --one.
std::optional<Times> measureApart(const char* program, std::size_t host, int turns) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QString::fromLocal8Bit(program),
              {QStringLiteral("--one"), QString::number(host), QString::number(turns)});
  if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
    return std::nullopt;
  }
  const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (fields.size() != 3) return std::nullopt;
  return Times{fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble()};
}

int measureHere(std::size_t host, int turns) {
  if (host >= std::size(kHosts) || turns <= 0) return 2;
  const Times t = measureOnce(kHosts[host], turns);
  std::printf("%.3f %.3f %.3f\n", t.arrival, t.rename, t.width);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  welm::WelmAppearance::instance().setReduceMotion(true);
  if (argc == 4 && std::string(argv[1]) == "--one") {
    return measureHere(static_cast<std::size_t>(std::atoi(argv[2])), std::atoi(argv[3]));
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  bool ok = true;
  for (std::size_t h = 0; h < std::size(kHosts); ++h) {
    std::array<std::vector<double>, kTurnCounts.size()> a, r, w;
    // Rounds go over every size in turn, so a stretch of load from elsewhere on the machine falls on
    // all sizes alike instead of on the one being measured then.
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < kTurnCounts.size(); ++i) {
        const auto t = measureApart(argv[0], h, kTurnCounts[i]);
        if (!t) {
          std::printf("%s at %d turns: the measuring process failed\n", kHosts[h].name, kTurnCounts[i]);
          return 1;
        }
        a[i].push_back(t->arrival);
        r[i].push_back(t->rename);
        w[i].push_back(t->width);
      }
    }
    ok = report(kHosts[h].name, "arrival", a) && ok;
    ok = report(kHosts[h].name, "rename", r) && ok;
    ok = report(kHosts[h].name, "width", w) && ok;
  }
  std::printf("%s (medians; budget: under %.0f ms at %d turns, at most x%.1f per doubling)\n",
              ok ? "PASS" : "FAIL", kBudgetMs, kTurnCounts.back(), kDoublingRatio);
  return ok ? 0 : 1;
}
