#pragma once
// Owns the note window, the notes-list window and the two stores behind them, and turns every
// request to show a note or the list into window operations. What the windows should show is the
// core router's plan; this applies it: creates or raises the windows, tells the stores what to
// load, and notices when the user closes a window.
//
// A closed window is deleted; the stores live as long as the router, so reopening the note or the
// list shows their last content without a request.
//
// Threads: main thread only.
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "KVZCore/Notes/NoteOpenRequest.h"
#include "KVZCore/Notes/NoteRouting.h"
#include "Platform/UserDefaults.h"

namespace welm {

class APIClient;
class NoteStore;
class NoteWindow;
class NotesListStore;
class Sleeper;

class NoteRouter : public QObject {
  Q_OBJECT

 public:
  using UrlOpener = std::function<void(const QUrl& url)>;

  // `api` must outlive the router. Frames are kept in the standard user defaults and the console
  // site opens in the user's browser.
  explicit NoteRouter(APIClient& api, QObject* parent = nullptr);
  NoteRouter(APIClient& api, UserDefaults defaults, std::shared_ptr<Sleeper> sleeper, UrlOpener openUrl,
             QObject* parent = nullptr);
  ~NoteRouter() override;

  // Shows a note in the note window (a notification, the popover's current or recent note).
  void open(const std::string& noteId);
  // Shows the notes-list window.
  void allNotes();

  const kvz::NoteWindowPlan& plan() const { return router_.plan; }
  NoteStore& noteStore() const { return *noteStore_; }
  NotesListStore& listStore() const { return *listStore_; }
  NoteWindow* noteWindow() const { return noteWindow_; }
  NoteWindow* listWindow() const { return listWindow_; }

 signals:
  // The plan was published: after every request and every close.
  void changed();
  // A note or the notes list came from the backend.
  void notesLoaded();

 private:
  void openRequest(const kvz::NoteOpenRequest& request);
  void apply(const kvz::NoteWindowPlan& previous);
  void showNoteWindow();
  void showListWindow();
  void noteWindowClosed();
  void listWindowClosed();
  void openInWeb() const;

  kvz::NoteRouting router_;
  UserDefaults defaults_;
  UrlOpener openUrl_;
  NoteStore* noteStore_;
  NotesListStore* listStore_;
  QPointer<NoteWindow> noteWindow_;
  QPointer<NoteWindow> listWindow_;
};

}  // namespace welm
