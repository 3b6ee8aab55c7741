// Times the note body's first build of a 3,000-turn note against republishing it with a changed
// rename draft, the update that runs on every key typed into the speaker's name field. The draft
// must not rebuild the transcript: a republish must cost under 5% of the first build and under
// 16 ms (one frame).
// Usage: NoteBodyRepublishBench [rounds]   (default 30; medians count)
// Exits 1 when either budget is broken.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Design/WelmAppearance.h"
#include "LongNoteFixture.h"
#include "KVZCore/Notes/NoteViewState.h"
#include "Notes/NoteDetailBody.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTurns = 3000;
constexpr double kBudgetMs = 16;
constexpr double kBudgetShare = 0.05;

welm::NoteDetailSnapshot bigNote() {
  welm::NoteDetailSnapshot snapshot = bench::longNote(kTurns, std::vector<kvz::Speaker>{{"2A", "김 팀장"}});
  snapshot.renameTarget = "2B";
  return snapshot;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  welm::WelmAppearance::instance().setReduceMotion(true);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const welm::NoteDetailSnapshot base = bigNote();

  // The first build: the body made, laid out at the window's size and shown.
  std::vector<double> builds;
  for (int round = 0; round < std::max(3, rounds / 10); ++round) {
    const auto start = Clock::now();
    welm::NoteDetailBody body(base);
    body.resize(520, 640);
    body.show();
    QCoreApplication::processEvents();
    builds.push_back(ms(Clock::now() - start));
  }

  welm::NoteDetailBody body(base);
  body.resize(520, 640);
  body.show();
  QCoreApplication::processEvents();
  std::vector<double> drafts;
  welm::NoteDetailSnapshot next = base;
  for (int round = 0; round < rounds; ++round) {
    next.renameDraft = std::string("박서연").substr(0, 3 * (round % 3 + 1));
    const auto start = Clock::now();
    body.setSnapshot(next);
    QCoreApplication::processEvents();
    drafts.push_back(ms(Clock::now() - start));
  }

  const double build = median(builds);
  const double draft = median(drafts);
  const double share = draft / build;
  std::printf("first build of %d turns: %.1f ms (median)\n", kTurns, build);
  std::printf("republished draft: %.3f ms (median), %.2f%% of the first build\n", draft, share * 100);
  const bool ok = draft < kBudgetMs && share < kBudgetShare;
  std::printf("%s (budget: under %.0f ms and under %.0f%%)\n", ok ? "PASS" : "FAIL", kBudgetMs, kBudgetShare * 100);
  return ok ? 0 : 1;
}
