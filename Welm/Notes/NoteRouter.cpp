/*
 * Turns requests for a note or the list into window and store calls. Each request goes through
 * openRequest(), which lets router_ compute a new plan, emits changed() and hands the old plan to
 * apply(), and apply() acts on the difference between the two. A closing window reports back
 * through its closed signal, which drops the window and tells router_. Both windows send their web
 * link to the one openUrl_.
 */
#include "Notes/NoteRouter.h"

#include <QDesktopServices>
#include <QLoggingCategory>

#include "API/AppConfig.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "Notes/NoteDetailView.h"
#include "Notes/NoteStore.h"
#include "Notes/NoteWindow.h"
#include "Notes/NotesListStore.h"
#include "Notes/NotesListView.h"
#include "Platform/TimerSleeper.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcRouter, "co.quorvanelab.kvz.NoteRouter")

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void openInBrowser(const QUrl& url) {
  if (!QDesktopServices::openUrl(url)) qCWarning(lcRouter, "The browser did not open the console site.");
}

}  // namespace

NoteRouter::NoteRouter(APIClient& api, QObject* parent)
    : NoteRouter(api, UserDefaults::standard(), std::make_shared<TimerSleeper>(), &openInBrowser, parent) {}

NoteRouter::NoteRouter(APIClient& api, UserDefaults defaults, std::shared_ptr<Sleeper> sleeper, UrlOpener openUrl,
                       QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      openUrl_(std::move(openUrl)),
      noteStore_(new NoteStore(api, sleeper, this)),
      listStore_(new NotesListStore(api, sleeper, this)) {
  connect(noteStore_, &NoteStore::loaded, this, &NoteRouter::notesLoaded);
  connect(listStore_, &NotesListStore::loaded, this, &NoteRouter::notesLoaded);
  connect(&listStore_->detail(), &NoteStore::loaded, this, &NoteRouter::notesLoaded);
}

NoteRouter::~NoteRouter() {
  // The windows show views over our stores: they go first.
  delete noteWindow_.data();
  // The stores are children of this object, so ~QObject deletes them after this body. The
  // QPointers are null for windows already gone, and deleting null does nothing.
  delete listWindow_.data();
}

void NoteRouter::open(const std::string& noteId) {
  openRequest(kvz::NoteOpenRequest{kvz::NoteOpenRequest::Notification{noteId}});
}

void NoteRouter::allNotes() { openRequest(kvz::NoteOpenRequest{kvz::NoteOpenRequest::AllNotes{}}); }

void NoteRouter::openRequest(const kvz::NoteOpenRequest& request) {
  // A copy, because open() changes the plan in place and apply() needs both states.
  const kvz::NoteWindowPlan previous = router_.plan;
  router_.open(request);
  emit changed();
  const auto& plan = router_.plan;
  // An unchanged plan stops here only when it shows nothing. Asking again for a note already shown
  // goes on to apply(), which raises its window.
  if (plan == previous && !plan.noteId && !plan.showsList) return;
  apply(previous);
}

void NoteRouter::apply(const kvz::NoteWindowPlan& previous) {
  // Copied because closing a window can run noteWindowClosed() or listWindowClosed(), which change
  // router_ while this method is still reading the plan.
  const kvz::NoteWindowPlan plan = router_.plan;
  if (plan.noteId) {
    showNoteWindow();
    // The same note again only raises the window; the store is asked when the id differs.
    if (previous.noteId != plan.noteId) noteStore_->show(*plan.noteId);
  } else if (previous.noteId && noteWindow_) {
    noteWindow_->close();
  }
  if (plan.showsList) {
    showListWindow();
    if (!listStore_->loadedOnce()) {
      listStore_->setLoadedOnce(true);
      listStore_->load();
    } else if (listStore_->showsFailure()) {
      // Asked for the list again while it shows a failure: the sign-in or the backend may be back.
      listStore_->load();
    }
    // The list has its own detail store, so picking a row leaves the note window's noteStore_
    // alone. A request that keeps the selection does not show the note again.
    if (plan.listSelection && plan.listSelection != previous.listSelection) {
      listStore_->setSelection(plan.listSelection);
      listStore_->detail().show(*plan.listSelection);
    }
  } else if (previous.showsList && listWindow_) {
    listWindow_->close();
  }
}

void NoteRouter::showNoteWindow() {
  if (!noteWindow_) {
    const QPointer<NoteRouter> self(this);
    auto* view = new NoteDetailView(
        *noteStore_,
        [self] {
          if (self && self->noteWindow_) self->noteWindow_->close();
        },
        [self] {
          if (self) self->openInWeb();
        },
        false);
    noteWindow_ = new NoteWindow(qs(kvz::NoteCopy::noteWindowTitle), QStringLiteral("welm.note"), QSize(520, 640),
                                 view, defaults_);
    connect(noteWindow_, &NoteWindow::closed, this, &NoteRouter::noteWindowClosed);
  }
  noteWindow_->bringToFront();
}

void NoteRouter::showListWindow() {
  if (!listWindow_) {
    const QPointer<NoteRouter> self(this);
    auto* view = new NotesListView(
        *listStore_,
        [self](const std::string& noteId) {
          if (self) self->openRequest(kvz::NoteOpenRequest{kvz::NoteOpenRequest::ListRow{noteId}});
        },
        [self] {
          if (self) self->openInWeb();
        });
    listWindow_ = new NoteWindow(qs(kvz::NoteCopy::listWindowTitle), QStringLiteral("welm.notes"), QSize(860, 620),
                                 view, defaults_);
    connect(listWindow_, &NoteWindow::closed, this, &NoteRouter::listWindowClosed);
  }
  listWindow_->bringToFront();
}

void NoteRouter::noteWindowClosed() {
  // The close can start in the view's own callback, so the window may still be running code here
  // and is deleted later. Clearing the pointer at once lets the next request build a new window
  // without waiting for that.
  if (noteWindow_) noteWindow_->deleteLater();
  noteWindow_ = nullptr;
  router_.noteWindowClosed();
  emit changed();
}

void NoteRouter::listWindowClosed() {
  if (listWindow_) listWindow_->deleteLater();
  listWindow_ = nullptr;
  router_.listWindowClosed();
  emit changed();
}

// The opener passed to the constructor must hold a function: calling an empty std::function
// throws.
void NoteRouter::openInWeb() const { openUrl_(AppConfig::consoleURL()); }

}  // namespace welm
