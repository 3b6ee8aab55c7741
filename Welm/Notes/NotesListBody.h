#pragma once
// Draws the notes-list window from a NotesListSnapshot: a sidebar with the search field over the
// list (or a message for its state), and the selected note beside it. Built once and updated in
// place; the search field is never re-created and the rows are rebuilt only when they change.
#include <QWidget>
#include <string>
#include <vector>

#include "Notes/NotesListSnapshot.h"

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace welm {

class NoteDetailBody;
class NoteLabel;
class NotePlainButton;
class NoteTextField;
class NotesListRow;

class NotesListBody : public QWidget {
  Q_OBJECT

 public:
  explicit NotesListBody(NotesListSnapshot snapshot, QWidget* parent = nullptr);

  void setSnapshot(NotesListSnapshot snapshot);
  const NotesListSnapshot& snapshot() const { return snapshot_; }

  NoteTextField* searchField() const { return search_; }
  NoteDetailBody& detail() const { return *detail_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* messagePage(const QString& symbol, NoteLabel* title, NoteLabel* hint, QWidget* button);
  void showRows();

  NotesListSnapshot snapshot_;
  NoteTextField* search_;
  NotePlainButton* clear_;
  QStackedWidget* pages_;
  QWidget* resultsPage_;
  QWidget* loadingPage_;
  QWidget* emptyPage_;
  QWidget* noResultsPage_;
  QWidget* failedPage_;
  QVBoxLayout* rowsLayout_;
  NoteLabel* noResultsTitle_;
  NoteLabel* failureMessage_;
  NoteDetailBody* detail_;
  std::vector<NotesListRow*> rows_;
  std::vector<std::string> shownRows_;
  bool rowsBuilt_ = false;
};

}  // namespace welm
