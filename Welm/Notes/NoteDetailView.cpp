/*
 * Keeps a note body in step with a store by building a whole new snapshot on each change signal
 * and handing it to the same body.
 */
#include "Notes/NoteDetailView.h"

#include <QVBoxLayout>

#include "Notes/NoteDetailBody.h"
#include "Notes/NoteStore.h"

namespace welm {

// body_ is declared last, so its initializer can use the stored callbacks; the parameters have
// been moved from by then.
NoteDetailView::NoteDetailView(NoteStore& store, std::function<void()> onClose, std::function<void()> onOpenInWeb,
                               bool embedded, QWidget* parent)
    : QWidget(parent),
      store_(&store),
      onClose_(std::move(onClose)),
      onOpenInWeb_(std::move(onOpenInWeb)),
      embedded_(embedded),
      body_(new NoteDetailBody(NoteDetailSnapshot::of(store, embedded_, onClose_, onOpenInWeb_))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(body_);
  connect(&store, &NoteStore::changed, this, &NoteDetailView::republish);
}

void NoteDetailView::republish() {
  if (store_) body_->setSnapshot(NoteDetailSnapshot::of(*store_, embedded_, onClose_, onOpenInWeb_));
}

}  // namespace welm
