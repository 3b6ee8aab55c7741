/*
 * Turns loads, searches and the typed query into one list state and its rows. load and setQuery
 * change the inputs, start a detached coroutine where one is needed and return; the coroutine
 * later writes its answer into the same inputs. recompute derives state_ and rows_ from them and
 * emits changed. After an await, a coroutine checks that the store is still there and its token is
 * not cancelled before it touches a member.
 */
#include "Notes/NotesListStore.h"

#include <exception>
#include <map>

#include "KVZCore/Notes/NotesList.h"
#include "KVZCore/Text/Text.h"
#include "Notes/LoadFailureText.h"
#include "Platform/DetachedTask.h"
#include "Platform/TimerSleeper.h"

namespace welm {

namespace {

using kvz::NotesListState;
using kvz::NoteSummary;

// The first summary of each id; later ones with the same id are ignored.
std::map<std::string, const NoteSummary*> firstById(const std::vector<NoteSummary>& notes) {
  // The map points into notes, so it is valid only while that vector stays unchanged.
  std::map<std::string, const NoteSummary*> lookup;
  for (const NoteSummary& note : notes) lookup.emplace(note.id, &note);
  return lookup;
}

}  // namespace

NotesListStore::NotesListStore(APIClient& api, QObject* parent)
    : NotesListStore(api, std::make_shared<TimerSleeper>(), parent) {}

NotesListStore::NotesListStore(APIClient& api, std::shared_ptr<Sleeper> sleeper, QObject* parent)
    : QObject(parent), api_(&api), sleeper_(sleeper), detail_(new NoteStore(api, sleeper, this)) {}

NotesListStore::~NotesListStore() {
  // A QPointer to the store turns null only in the QObject destructor, after this body. The flag
  // makes gone() true already for a coroutine that resumes during the cancelling below.
  destroying_ = true;
  if (searchCancel_) CancelToken(*searchCancel_).cancel();
  lifetime_.cancel();
}

bool NotesListStore::gone(const QPointer<NotesListStore>& self) {
  return self.isNull() || self->destroying_;
}

void NotesListStore::setSelection(std::optional<std::string> noteId) {
  selection_ = std::move(noteId);
  emit changed();
}

kvz::NotesListInputs NotesListStore::inputs() const {
  // When both errors are set, the load error is the one passed on.
  return kvz::NotesListInputs{all_, query_, searching_, searchResults_, loading_, error_ ? error_ : searchError_};
}

void NotesListStore::recompute() {
  state_ = kvz::NotesList::state(inputs());
  rows_.clear();
  if (const auto* results = std::get_if<NotesListState::Results>(&state_.value)) {
    const auto loaded = firstById(all_);
    const auto found = searchResults_ ? firstById(*searchResults_) : std::map<std::string, const NoteSummary*>{};
    // Rows keep the order of the ids. A note in both lists is taken from the loaded one, and an id
    // found in neither gives no row, so rows_ can be shorter than ids.
    for (const std::string& id : results->ids) {
      if (const auto entry = loaded.find(id); entry != loaded.end()) {
        rows_.push_back(*entry->second);
      } else if (const auto hit = found.find(id); hit != found.end()) {
        rows_.push_back(*hit->second);
      }
    }
  }
  emit changed();
}

// --- Loading ---

void NotesListStore::load() {
  if (destroying_) return;
  loading_ = true;
  error_.reset();
  searchError_.reset();
  recompute();
  startDetached(loadAll(lifetime_), "notes list load");
}

QCoro::Task<void> NotesListStore::loadAll(CancelToken cancel) {
  const QPointer<NotesListStore> self(this);
  const QPointer<APIClient> api = api_;
  std::optional<std::vector<NoteSummary>> notes;
  std::exception_ptr failure;
  try {
    // A missing client takes the path of a failed request and ends as a failure text.
    if (api.isNull()) throw std::runtime_error("no backend client");
    notes = co_await api->notes(cancel);
  } catch (...) {
    failure = std::current_exception();
  }
  if (gone(self) || cancel.isCancelled()) co_return;
  if (notes) {
    all_ = std::move(*notes);
  } else {
    error_ = loadFailureText(failure);
  }
  loading_ = false;
  // Sent before the state is derived again: a directly connected slot still reads the old state_
  // and rows_.
  if (notes) emit loaded();
  if (notes && !kvz::text::trimmed(query_).empty()) {
    queryChanged();
  } else {
    recompute();
  }
  // A reload keeps an existing selection; the first note is chosen only when there is none.
  if (selection_) co_return;
  if (const auto first = kvz::NotesList::firstId(state_)) {
    setSelection(*first);
    detail_->show(*first);
  }
}

// --- Search ---

void NotesListStore::setQuery(std::string query) {
  query_ = std::move(query);
  emit changed();
  queryChanged();
}

void NotesListStore::queryChanged() {
  // With "a" and "ab" typed 100 ms apart, the first search is cancelled during its pause and
  // returns without a request; only "ab" is sent.
  if (searchCancel_) CancelToken(*searchCancel_).cancel();
  searchError_.reset();
  const std::string text = kvz::text::trimmed(query_);
  if (text.empty()) {
    searching_ = false;
    searchResults_.reset();
    recompute();
    return;
  }
  searching_ = true;
  recompute();
  const CancelToken cancel;
  searchCancel_ = cancel;
  startDetached(search(text, cancel), "notes search");
}

QCoro::Task<void> NotesListStore::search(std::string text, CancelToken cancel) {
  // Kept as locals because the store may be deleted during an await; the shared sleeper also stays
  // alive through its own pause.
  const QPointer<NotesListStore> self(this);
  const QPointer<APIClient> api = api_;
  const std::shared_ptr<Sleeper> sleeper = sleeper_;
  co_await sleeper->sleep(kSearchPause, cancel);
  if (gone(self) || cancel.isCancelled() || api.isNull()) co_return;
  std::optional<std::vector<NoteSummary>> results;
  std::exception_ptr failure;
  try {
    const QString query = QString::fromStdString(text);
    results = co_await api->searchNotes(query, cancel);
  } catch (...) {
    failure = std::current_exception();
  }
  if (gone(self) || cancel.isCancelled()) co_return;
  if (kvz::text::trimmed(query_) != text) co_return;
  searching_ = false;
  if (results) {
    searchResults_ = std::move(results);
  } else {
    // Not "no results": the backend never answered the question.
    searchResults_.reset();
    searchError_ = loadFailureText(failure);
  }
  recompute();
}

}  // namespace welm
