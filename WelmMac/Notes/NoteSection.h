#pragma once
// One section of a loaded note: a heading row, then content that the section rebuilds only when its
// own inputs change.
#include <QVBoxLayout>
#include <QWidget>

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
  // Removes and deletes the content below the heading row, except `keep`, which is only taken out.
  void clearContent(QWidget* keep = nullptr);
  QVBoxLayout* content() const { return layout_; }
  const NoteDetailSnapshot& snapshot() const { return snapshot_; }
  void countRebuild() { ++rebuilds_; }

 private:
  const NoteDetailSnapshot& snapshot_;
  QVBoxLayout* layout_;
  QHBoxLayout* headingRow_;
  int rebuilds_ = 0;
};

}  // namespace welm
