#pragma once
// Draws one meeting note, or the state of its loading, from a NoteDetailSnapshot and nothing else.
// Built once and updated in place: a new snapshot changes only what differs, each section of a
// loaded note is rebuilt only when its own inputs change, and the rename field is never re-created.
#include <QWidget>

#include "Notes/NoteDetailSnapshot.h"

class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace welm {

class NoteActionItemsSection;
class NoteLabel;
class NoteNotice;
class NoteSpeakersSection;
class NoteSummarySection;
class NoteTitleLabel;
class NoteTranscriptSection;

class NoteDetailBody : public QWidget {
  Q_OBJECT

 public:
  explicit NoteDetailBody(NoteDetailSnapshot snapshot, QWidget* parent = nullptr);

  void setSnapshot(NoteDetailSnapshot snapshot);
  const NoteDetailSnapshot& snapshot() const { return snapshot_; }

  // The whole content's height for `width`, nothing scrolled away; at least the minimum height.
  int contentHeightForWidth(int width) const;

  QLineEdit* renameField() const;
  // How often the transcript was rebuilt (benchmarks and tests).
  int transcriptRebuilds() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildLoaded();
  void showLoaded(const kvz::NoteDetail& note);
  void placeNotice();

  NoteDetailSnapshot snapshot_;
  QStackedWidget* pages_;
  QWidget* loadingPage_;
  QWidget* processingPage_;
  QWidget* failedPage_;
  QWidget* nothingPage_;
  QWidget* blankPage_;
  QWidget* loadedPage_;
  NoteLabel* processingDetail_ = nullptr;
  NoteLabel* failureMessage_ = nullptr;
  QWidget* headerHost_ = nullptr;
  NoteTitleLabel* title_ = nullptr;
  NoteLabel* meta_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* sectionsHost_ = nullptr;
  NoteSummarySection* summary_ = nullptr;
  NoteActionItemsSection* actionItems_ = nullptr;
  NoteSpeakersSection* speakers_ = nullptr;
  NoteTranscriptSection* transcript_ = nullptr;
  NoteNotice* notice_;
};

}  // namespace welm
