#pragma once
// The live notes list: a NotesListBody over a NotesListStore, given a new snapshot whenever the
// store or the note store beside the list publishes. Loads the list the first time it is shown in
// the life of the store.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

namespace welm {

class NotesListBody;
class NotesListStore;

class NotesListView : public QWidget {
  Q_OBJECT

 public:
  NotesListView(NotesListStore& store, std::function<void(const std::string&)> onSelect,
                std::function<void()> onOpenInWeb, QWidget* parent = nullptr);

  NotesListBody& body() const { return *body_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void republish();

  QPointer<NotesListStore> store_;
  std::function<void(const std::string&)> onSelect_;
  std::function<void()> onOpenInWeb_;
  NotesListBody* body_;
};

}  // namespace welm
