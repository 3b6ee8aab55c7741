/*
 * Runs the flows behind a note view as coroutines that share the store's state. show() and retry()
 * lead to reload(), which starts load(); its outcome becomes state_, and then either the
 * transcript is fetched or, while the recording is processing, a delayed refresh leads back to
 * reload(). User actions change the loaded note first and save afterwards, undoing the change on
 * failure. After a wait, a flow checks gone() before it touches a member, since the store may have
 * been destroyed meanwhile.
 */
#include "Notes/NoteStore.h"

#include <algorithm>
#include <exception>

#include <QClipboard>
#include <QGuiApplication>

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/NoteExport.h"
#include "KVZCore/Notes/NoteLoad.h"
#include "KVZCore/Text/Text.h"
#include "Notes/LoadFailureText.h"
#include "Platform/DetachedTask.h"
#include "Platform/TimerSleeper.h"

namespace welm {

namespace {

using kvz::NoteFetch;
using kvz::NoteViewState;

// Copies first: cancelling may resume a flow that replaces the token where it was kept.
void cancelAndForget(std::optional<CancelToken>& token) {
  if (!token) return;
  const CancelToken running = *token;
  token.reset();
  running.cancel();
}

}  // namespace

NoteStore::NoteStore(APIClient& api, QObject* parent) : NoteStore(api, std::make_shared<TimerSleeper>(), parent) {}

NoteStore::NoteStore(APIClient& api, std::shared_ptr<Sleeper> sleeper, QObject* parent)
    : NoteStore(api, std::move(sleeper), &NoteStore::writeToSystemClipboard, parent) {}

NoteStore::NoteStore(APIClient& api, std::shared_ptr<Sleeper> sleeper, ClipboardWriter clipboard, QObject* parent)
    : QObject(parent), api_(&api), sleeper_(std::move(sleeper)), clipboard_(std::move(clipboard)) {}

void NoteStore::writeToSystemClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

NoteStore::~NoteStore() {
  // Set before the cancels: cancelling may resume a flow at once, while the QPointer to this store
  // still holds, and gone() must already turn that flow away.
  destroying_ = true;
  cancelAndForget(loadCancel_);
  cancelAndForget(refreshCancel_);
  cancelAndForget(transcriptCancel_);
  cancelAndForget(noticeCancel_);
  lifetime_.cancel();
}

// The null test comes first because destroying_ may be read only while the object exists. The flag
// covers the time inside the destructor, before QObject clears its QPointers.
bool NoteStore::gone(const QPointer<NoteStore>& self) { return self.isNull() || self->destroying_; }

// The pointer leads into state_, so it is good only until state_ is next assigned. Flows look it
// up again after a co_await instead of keeping it.
kvz::NoteDetail* NoteStore::loadedNote() {
  auto* loaded = std::get_if<NoteViewState::Loaded>(&state_.value);
  return loaded != nullptr ? &loaded->note : nullptr;
}

void NoteStore::setState(NoteViewState state) {
  state_ = std::move(state);
  emit changed();
}

void NoteStore::setRenameTarget(std::optional<std::string> label) {
  renameTarget_ = std::move(label);
  emit changed();
}

void NoteStore::setRenameDraft(std::string draft) {
  renameDraft_ = std::move(draft);
  emit changed();
}

// --- Loading ---

void NoteStore::show(std::string noteId) {
  // The same id still loads again when its last load failed, found nothing or is not finished,
  // since only a loaded note ends the call here.
  if (noteId_ == noteId && loadedNote() != nullptr) return;
  noteId_ = std::move(noteId);
  state_ = NoteViewState{NoteViewState::Loading{}};
  turns_.clear();
  recordedAt_.reset();
  renameTarget_.reset();
  // The previous note's transcript must not keep this one from loading its own.
  cancelAndForget(transcriptCancel_);
  // A cancelled fetchTranscript() returns before it clears this flag, so it is cleared here; left
  // true, it would make loadTranscript() return early for the new note.
  transcriptLoading_ = false;
  emit changed();
  reload();
}

void NoteStore::retry() {
  setState(NoteViewState{NoteViewState::Loading{}});
  reload();
}

// Leaves state_ alone, so what is on screen stays until the answer comes; show() and retry()
// switch to Loading first when that is wanted.
void NoteStore::reload() {
  if (!noteId_ || destroying_) return;
  cancelAndForget(loadCancel_);
  // Drops a pending refresh so that it cannot start a second load. When refreshLater() itself is
  // the caller, this cancels its own token, which it has already checked for the last time.
  cancelAndForget(refreshCancel_);
  const CancelToken cancel;
  loadCancel_ = cancel;
  startDetached(load(*noteId_, cancel), "note load");
}

// The id and token are taken by value because they must live in the coroutine's frame after
// reload() has returned.
QCoro::Task<void> NoteStore::load(std::string noteId, CancelToken cancel) {
  const QPointer<NoteStore> self(this);
  const NoteFetch outcome = co_await fetch(api_, noteId, cancel);
  // A newer load cancels this token, so an answer that arrives late stops here and state_ keeps
  // what the newer load puts there.
  if (gone(self) || cancel.isCancelled()) co_return;
  state_ = kvz::NoteLoad::state(outcome);
  if (const kvz::NoteDetail* note = loadedNote()) {
    recordedAt_ = kvz::NoteCopy::recordedAt(note->createdAt);
    emit changed();
    emit loaded();
    loadTranscript(noteId);
  } else {
    emit changed();
  }
  // Reached after every outcome that was not dropped; scheduleRefresh() decides whether another
  // round is due.
  scheduleRefresh();
}

QCoro::Task<NoteFetch> NoteStore::fetch(QPointer<APIClient> api, std::string noteId, CancelToken cancel) {
  if (api.isNull()) co_return NoteFetch{NoteFetch::Failed{std::string(kvz::NoteCopy::loadFailed)}};
  const QString id = QString::fromStdString(noteId);
  // The exception is kept for later because C++ allows no co_await inside a catch block, and a 404
  // needs a second request.
  std::exception_ptr failure;
  bool missing = false;
  try {
    kvz::NoteDetail note = co_await api->note(id, cancel);
    co_return NoteFetch{NoteFetch::Note{std::move(note)}};
  } catch (const kvz::ApiError& error) {
    missing = error.httpStatus == 404;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  // Only a 404 goes on to ask about the recording; any other error is reported with its own text.
  if (!missing) co_return NoteFetch{NoteFetch::Failed{loadFailureText(failure)}};
  // Both can have changed during the first request. For a cancelled fetch the value returned does
  // not matter to load(), which drops it.
  if (api.isNull() || cancel.isCancelled()) co_return NoteFetch{NoteFetch::NotFound{}};
  // No note yet: the id may name a recording the backend is still turning into one.
  try {
    const kvz::RecordingStatusView view = co_await api->recordingStatus(id, cancel);
    // Any other status falls through to NotFound, as does a failure of this second request.
    if (view.status == kvz::RecordingStatus::processing) {
      co_return NoteFetch{NoteFetch::StillProcessing{view.stage}};
    }
  } catch (...) {
    // Nothing to show for it either.
  }
  co_return NoteFetch{NoteFetch::NotFound{}};
}

void NoteStore::loadTranscript(const std::string& noteId) {
  // A reload of the same note keeps the turns it has and does not join a fetch under way. An empty
  // transcript counts as not loaded, so the next successful load asks again.
  if (!turns_.empty() || transcriptLoading_) return;
  transcriptLoading_ = true;
  const CancelToken cancel;
  transcriptCancel_ = cancel;
  emit changed();
  startDetached(fetchTranscript(noteId, cancel), "note transcript");
}

QCoro::Task<void> NoteStore::fetchTranscript(std::string noteId, CancelToken cancel) {
  const QPointer<NoteStore> self(this);
  const QPointer<APIClient> api = api_;
  std::optional<std::vector<kvz::SpeakerTurn>> segments;
  bool loaded = false;
  try {
    if (!api.isNull()) {
      const QString id = QString::fromStdString(noteId);
      kvz::TranscriptResponse response = co_await api->transcript(id, cancel);
      segments = std::move(response.segments);
      loaded = true;
    }
  } catch (...) {
    // No transcript and no message; the note itself is shown.
  }
  // A cancelled fetch must leave the token and the loading flag alone, as they may by now belong
  // to the fetch for another note.
  if (gone(self) || cancel.isCancelled()) co_return;
  transcriptCancel_.reset();
  // An answer without segments becomes an empty transcript.
  if (loaded && noteId_ == noteId) turns_ = segments.value_or(std::vector<kvz::SpeakerTurn>{});
  transcriptLoading_ = false;
  emit changed();
}

void NoteStore::scheduleRefresh() {
  cancelAndForget(refreshCancel_);
  // Polling goes on only from Processing: any other state ends the circle of refreshLater(),
  // reload(), load() and this method. The interval counts from the last answer, not from the last
  // request.
  if (!std::holds_alternative<NoteViewState::Processing>(state_.value) || !noteId_) return;
  const CancelToken cancel;
  refreshCancel_ = cancel;
  startDetached(refreshLater(*noteId_, cancel), "note refresh");
}

QCoro::Task<void> NoteStore::refreshLater(std::string noteId, CancelToken cancel) {
  const QPointer<NoteStore> self(this);
  // This copy keeps the sleeper alive through the wait even if the store is destroyed meanwhile.
  const std::shared_ptr<Sleeper> sleeper = sleeper_;
  const bool slept = co_await sleeper->sleep(kRefreshInterval, cancel);
  if (gone(self) || !slept || cancel.isCancelled()) co_return;
  if (noteId_ == noteId) reload();
}

// --- Actions ---

void NoteStore::copyMarkdown() { copy(true); }

void NoteStore::copyText() { copy(false); }

void NoteStore::copy(bool markdown) {
  const kvz::NoteDetail* note = loadedNote();
  if (note == nullptr) return;
  // The turns are those loaded so far, so a copy made before the transcript arrives goes without
  // them.
  const std::string text = markdown ? kvz::NoteExport::markdown(*note, turns_, recordedAt_)
                                    : kvz::NoteExport::plainText(*note, turns_, recordedAt_);
  clipboard_(QString::fromStdString(text));
  showNotice(std::string(kvz::NoteCopy::copied), kNoticeDuration);
}

void NoteStore::toggleActionItem(std::string itemId, bool checked) {
  kvz::NoteDetail* note = loadedNote();
  if (note == nullptr || !noteId_) return;
  const auto item = std::find_if(note->actionItems.begin(), note->actionItems.end(),
                                 [&](const kvz::ActionItem& candidate) { return candidate.id == itemId; });
  if (item == note->actionItems.end()) return;
  item->checked = checked;
  emit changed();
  startDetached(saveCheck(*noteId_, std::move(itemId), checked, lifetime_), "action item save");
}

QCoro::Task<void> NoteStore::saveCheck(std::string noteId, std::string itemId, bool checked, CancelToken cancel) {
  const QPointer<NoteStore> self(this);
  const QPointer<APIClient> api = api_;
  bool saved = false;
  try {
    if (!api.isNull()) {
      const QString id = QString::fromStdString(noteId);
      const QString item = QString::fromStdString(itemId);
      co_await api->setActionItemChecked(id, item, checked, cancel);
      saved = true;
    }
  } catch (...) {
  }
  // After a successful save the note already shows the tick, so nothing is left to do. The item is
  // searched for again below because the note may have been replaced during the request.
  if (gone(self) || saved) co_return;
  kvz::NoteDetail* note = loadedNote();
  if (note == nullptr) co_return;
  const auto item = std::find_if(note->actionItems.begin(), note->actionItems.end(),
                                 [&](const kvz::ActionItem& candidate) { return candidate.id == itemId; });
  if (item == note->actionItems.end()) co_return;
  item->checked = !checked;
  emit changed();
  showNotice(std::string(kvz::NoteCopy::checkFailed), kNoticeDuration);
}

void NoteStore::commitRename() {
  kvz::NoteDetail* note = loadedNote();
  if (note == nullptr || !noteId_ || !renameTarget_) return;
  // A name of nothing but blanks trims to empty and closes the editor without a request.
  const std::string name = kvz::text::trimmed(renameDraft_);
  if (name.empty()) {
    renameTarget_.reset();
    renameDraft_.clear();
    emit changed();
    return;
  }
  kvz::SpeakerNaming::NameMap names = kvz::SpeakerNaming::renameMap(*note, *renameTarget_, name);
  // Taken before the new names are applied below; saveNames() puts this copy back if the request
  // fails.
  std::optional<std::vector<kvz::Speaker>> earlierSpeakers = note->speakers;
  renameSaving_ = true;
  *note = kvz::SpeakerNaming::applyingNames(*note, names);
  emit changed();
  startDetached(saveNames(*noteId_, std::move(names), std::move(earlierSpeakers), lifetime_), "speaker names save");
}

QCoro::Task<void> NoteStore::saveNames(std::string noteId, kvz::SpeakerNaming::NameMap names,
                                       std::optional<std::vector<kvz::Speaker>> earlierSpeakers,
                                       CancelToken cancel) {
  const QPointer<NoteStore> self(this);
  const QPointer<APIClient> api = api_;
  std::optional<kvz::NoteDetail> updated;
  try {
    if (!api.isNull()) {
      const QString id = QString::fromStdString(noteId);
      updated = co_await api->setSpeakerNames(id, names, cancel);
    }
  } catch (...) {
  }
  if (gone(self)) co_return;
  // Cleared before the note is compared, since show() does not reset it: after a switch to another
  // note the flag would otherwise stay true.
  renameSaving_ = false;
  if (noteId_ != noteId) {
    emit changed();
    co_return;
  }
  if (updated) {
    state_ = NoteViewState{NoteViewState::Loaded{std::move(*updated)}};
    renameTarget_.reset();
    renameDraft_.clear();
    emit changed();
    co_return;
  }
  // Only the names go back: a tick saved meanwhile stays.
  if (kvz::NoteDetail* note = loadedNote()) note->speakers = std::move(earlierSpeakers);
  // The target and draft are kept after a failure, so the name typed is still there for another
  // try.
  emit changed();
  showNotice(std::string(kvz::NoteCopy::renameFailed), kNoticeDuration);
}

// --- Notices ---

void NoteStore::showNotice(std::string text, std::chrono::milliseconds duration) {
  notice_ = std::move(text);
  // Ends the wait of the notice before this one. Without it, a notice shown 2000 ms after another
  // would be cleared by the first one's timer after 500 ms instead of its own 2500.
  cancelAndForget(noticeCancel_);
  const CancelToken cancel;
  noticeCancel_ = cancel;
  emit changed();
  startDetached(clearNoticeLater(duration, cancel), "note notice");
}

QCoro::Task<void> NoteStore::clearNoticeLater(std::chrono::milliseconds duration, CancelToken cancel) {
  const QPointer<NoteStore> self(this);
  const std::shared_ptr<Sleeper> sleeper = sleeper_;
  const bool slept = co_await sleeper->sleep(duration, cancel);
  if (gone(self) || !slept || cancel.isCancelled()) co_return;
  // The token here is still this flow's own, because a newer notice would have cancelled it and
  // ended the flow above.
  noticeCancel_.reset();
  notice_.reset();
  emit changed();
}

}  // namespace welm
