#pragma once
// One section of a loaded note: a heading row, then content that the section rebuilds only when its
// own inputs change.
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

namespace welm {

class NoteLabel;
struct NoteDetailSnapshot;

class NoteSection : public QWidget {
  Q_OBJECT

 public:
  // `snapshot` is the body's current snapshot; the controls call its actions when clicked.
  NoteSection(const QString& heading, const NoteDetailSnapshot& snapshot, QWidget* parent = nullptr);

  // Shows every widget under `root` that nobody showed or hid yet. A layout shows the widgets added
  // to it only on a later turn of the event loop, and until then leaves them out of its size; views
  // built or rebuilt in place need their size at once (a window's first frame, the render mode).
  static void reveal(QWidget* root);

  // How often the content was rebuilt (benchmarks and tests).
  int rebuilds() const { return rebuilds_; }

 protected:
  // The heading row: the heading, then whatever a section adds after it.
  QHBoxLayout* headingRow() const { return headingRow_; }
  // Replaces the content below the heading row by what `build` adds to content(), then shows the
  // section or not. `keep` is only taken out, never deleted; `build` may add it again. A section on
  // screen is rebuilt hidden and shown once: every widget shown one by one inside a shown window
  // lays the whole window out again, which costs the square of a long transcript.
  void rebuildContent(const std::function<void()>& build, QWidget* keep = nullptr, bool shown = true);
  QVBoxLayout* content() const { return layout_; }
  const NoteDetailSnapshot& snapshot() const { return snapshot_; }

 private:
  const NoteDetailSnapshot& snapshot_;
  QVBoxLayout* layout_;
  QHBoxLayout* headingRow_;
  void clearContent(QWidget* keep);

  int rebuilds_ = 0;
};

}  // namespace welm
