#pragma once
// The model behind the notes list window: every note loaded once, a server search while the user
// types (one request per 250 ms pause, late answers dropped), the list state and rows derived
// from them, the selected note and the note store beside the list.
//
// Threads: main thread only. Loads and searches are coroutines over the shared APIClient; the
// search pause goes through the Sleeper. `changed` follows every change of what the view reads.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "KVZCore/Notes/NotesListInputs.h"
#include "KVZCore/Notes/NotesListState.h"
#include "KVZCore/Wire/NoteSummary.h"
#include "API/APIClient.h"
#include "Notes/NoteStore.h"
#include "Platform/CancelToken.h"
#include "Platform/Sleeper.h"

namespace welm {

class NotesListStore : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kSearchPause{250};

  // `api` must outlive the store.
  explicit NotesListStore(APIClient& api, QObject* parent = nullptr);
  NotesListStore(APIClient& api, std::shared_ptr<Sleeper> sleeper, QObject* parent = nullptr);
  ~NotesListStore() override;

  const kvz::NotesListState& state() const { return state_; }
  const std::vector<kvz::NoteSummary>& rows() const { return rows_; }
  const std::string& query() const { return query_; }
  const std::optional<std::string>& selection() const { return selection_; }
  NoteStore& detail() { return *detail_; }
  bool showsFailure() const { return std::holds_alternative<kvz::NotesListState::Failed>(state_.value); }

  // Set by whichever of the router and the view loads the store first; the store never reads it.
  bool loadedOnce() const { return loadedOnce_; }
  void setLoadedOnce(bool loaded) { loadedOnce_ = loaded; }

  // The search field's text, untrimmed; every assignment reacts, also one of the same text.
  void setQuery(std::string query);
  void setSelection(std::optional<std::string> noteId);

  // Starts loading every note and returns at once. Loads are not cancelled by anything but the
  // store's end; overlapping loads each set the list, the last to finish wins. A load that
  // succeeds runs the current search again.
  void load();

 signals:
  void changed();
  // Every note came from the backend.
  void loaded();

 private:
  static bool gone(const QPointer<NotesListStore>& self);
  kvz::NotesListInputs inputs() const;
  void queryChanged();
  void recompute();

  QCoro::Task<void> loadAll(CancelToken cancel);
  QCoro::Task<void> search(std::string text, CancelToken cancel);

  QPointer<APIClient> api_;
  std::shared_ptr<Sleeper> sleeper_;
  NoteStore* detail_;

  kvz::NotesListState state_{kvz::NotesListState::Loading{}};
  std::vector<kvz::NoteSummary> rows_;
  std::string query_;
  std::optional<std::string> selection_;

  std::vector<kvz::NoteSummary> all_;
  std::optional<std::vector<kvz::NoteSummary>> searchResults_;
  bool searching_ = false;
  bool loading_ = false;
  std::optional<std::string> error_;
  // A failed search shows as the list's failure until the query changes or a load succeeds.
  std::optional<std::string> searchError_;
  std::optional<CancelToken> searchCancel_;
  bool loadedOnce_ = false;
  // Ends loads still waiting for the backend when the store goes away.
  CancelToken lifetime_;
  bool destroying_ = false;
};

}  // namespace welm
