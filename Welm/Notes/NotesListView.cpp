/*
 * Feeds a store into the body: a change in the store or its detail store builds a whole new
 * snapshot from the current values and the two kept callbacks.
 */
#include "Notes/NotesListView.h"

#include <QVBoxLayout>

#include "Notes/NoteStore.h"
#include "Notes/NotesListBody.h"
#include "Notes/NotesListStore.h"

namespace welm {

// The body is built from the members the callbacks were moved into, which relies on body_ being
// declared after them.
NotesListView::NotesListView(NotesListStore& store, std::function<void(const std::string&)> onSelect,
                             std::function<void()> onOpenInWeb, QWidget* parent)
    : QWidget(parent),
      store_(&store),
      onSelect_(std::move(onSelect)),
      onOpenInWeb_(std::move(onOpenInWeb)),
      body_(new NotesListBody(NotesListSnapshot::of(store, onSelect_, onOpenInWeb_))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(body_);
  connect(&store, &NotesListStore::changed, this, &NotesListView::republish);
  connect(&store.detail(), &NoteStore::changed, this, &NotesListView::republish);
}

void NotesListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (store_ && !store_->loadedOnce()) {
    // The flag lives in the store, so showing the view again, or another view over the same store,
    // does not start a second first load.
    store_->setLoadedOnce(true);
    store_->load();
  }
}

void NotesListView::republish() {
  if (store_) body_->setSnapshot(NotesListSnapshot::of(*store_, onSelect_, onOpenInWeb_));
}

}  // namespace welm
