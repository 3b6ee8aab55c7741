/*
 * Runs one detached coroutine per followed recording: start enters it in tasks_, run wraps poll so
 * that the entry goes away however the polling ends, and poll asks for the status, reports it
 * through send and waits for the next round. tasks_ says what runs in this process, while stored_
 * outlives it: an outcome that settles the watch removes the id there, whereas cancellation,
 * destruction and a missing token leave it. The object can be deleted during a co_await, so the
 * coroutines hold QPointers and their own copies and check gone before they touch a member again.
 * A delivered note leads on to refreshRecent.
 */
#include "Notes/NoteWatcher.h"

#include <algorithm>
#include <exception>

#include <QJsonDocument>
#include <QLoggingCategory>

#include "KVZCore/Notes/NotificationCategories.h"
#include "KVZCore/Notes/NoteReadyNotification.h"
#include "KVZCore/Notes/NoteReadyPoll.h"
#include "Platform/BootTimeClock.h"
#include "Platform/DetachedTask.h"
#include "Platform/TimerSleeper.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcWatcher, "co.quorvanelab.kvz.NoteWatcher")

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// These statuses settle the matter, so poll drops the stored id. Other errors, a 500 for example,
// leave the watch running and are tried again after the wait.
bool endsWatch(const kvz::ApiError& error) {
  return error.httpStatus == 401 || error.httpStatus == 403 || error.httpStatus == 404;
}

NotificationRequest requestFor(const kvz::NoteReadyNotification& content) {
  NotificationRequest request;
  request.identifier = qText(content.identifier);
  request.title = qText(content.title);
  request.body = qText(content.body);
  request.category = qText(content.category);
  // The JSON goes through its text form to become Qt's variant map; anything but an object would
  // come out as an empty map.
  const std::string userInfo = content.userInfo.dump();
  request.userInfo = QJsonDocument::fromJson(QByteArray::fromStdString(userInfo)).toVariant().toMap();
  request.defaultSound = content.defaultSound;
  return request;
}

}  // namespace

NoteWatcher::NoteWatcher(APIClient& api, NotificationCenter& center, QObject* parent)
    : NoteWatcher(api, center, std::make_shared<TimerSleeper>(), std::make_shared<BootTimeClock>(),
                  UserDefaults::standard(), parent) {}

NoteWatcher::NoteWatcher(APIClient& api, NotificationCenter& center, std::shared_ptr<Sleeper> sleeper,
                         std::shared_ptr<ElapsedClock> clock, UserDefaults defaults, QObject* parent)
    : QObject(parent),
      api_(&api),
      center_(&center),
      sleeper_(std::move(sleeper)),
      clock_(std::move(clock)),
      stored_(std::move(defaults)) {}

// destroying_ is set before the tokens are cancelled, in case a cancelled wait resumes its
// coroutine at once. The entries are moved out first, so that nothing that runs during the loop
// can change the map being walked.
NoteWatcher::~NoteWatcher() {
  destroying_ = true;
  const std::map<std::string, Watch> running = std::move(tasks_);
  tasks_.clear();
  for (const auto& [id, watch] : running) watch.cancel.cancel();
  lifetime_.cancel();
}

// Static, so that a resumed coroutine can ask through its QPointer even after the object is
// deleted. destroying_ covers the time in which the destructor body runs and the pointer is not
// null yet.
bool NoteWatcher::gone(const QPointer<NoteWatcher>& self) { return self.isNull() || self->destroying_; }

void NoteWatcher::registerCategories() {
  if (center_.isNull()) return;
  QList<NotificationCategory> categories;
  for (const kvz::NotificationCategoryDefinition& category : kvz::NotificationCategories::all) {
    categories.push_back(NotificationCategory{
        qText(category.identifier), {NotificationAction{qText(category.actionIdentifier), qText(category.actionTitle)}}});
  }
  center_->registerCategories(categories);
}

void NoteWatcher::watch(std::string recordingId) {
  if (destroying_ || tasks_.count(recordingId) > 0) return;
  // Stored before the start: a watch that ends quickly removes its id, and adding it afterwards
  // would bring it back.
  stored_.add(recordingId);
  start(recordingId);
}

void NoteWatcher::resumePending() {
  if (destroying_ || api_.isNull()) return;
  // A loaded token that is absent means nobody is signed in; a token still loading is awaited by
  // each watch.
  if (api_->isTokenLoaded() && !api_->token()) return;
  for (const std::string& id : stored_.ids()) {
    if (tasks_.count(id) > 0) continue;
    stored_.add(id);
    start(id);
  }
}

// Because the map is emptied at once, the same ids can be watched again while the cancelled
// coroutines are still finishing; the serial check in run keeps those from erasing the new
// entries.
void NoteWatcher::cancelAll() {
  const std::map<std::string, Watch> running = std::move(tasks_);
  tasks_.clear();
  for (const auto& [id, watch] : running) watch.cancel.cancel();
}

std::vector<std::string> NoteWatcher::watching() const {
  std::vector<std::string> ids;
  for (const auto& [id, watch] : tasks_) ids.push_back(id);
  return ids;
}

std::vector<std::string> NoteWatcher::storedWatches() const { return stored_.ids(); }

// The serial tells two watches of one id apart: if watch 1 is cancelled and the id is started
// again as 2, the old coroutine finds serial 2 in the entry and leaves it. The entry goes in
// before run is called, because a QCoro task runs to its first suspension at once and may already
// want to erase it.
void NoteWatcher::start(const std::string& recordingId) {
  const Watch watch{nextSerial_++, CancelToken()};
  tasks_[recordingId] = watch;
  startDetached(run(recordingId, watch.serial, watch.cancel), "note watch");
}

// Takes its arguments by value, since the coroutine can outlive the strings of its caller.
// Exceptions from poll stop here, so the entry is erased after an error too.
QCoro::Task<void> NoteWatcher::run(std::string recordingId, std::uint64_t serial, CancelToken cancel) {
  const QPointer<NoteWatcher> self(this);
  try {
    co_await poll(recordingId, cancel);
  } catch (const std::exception& error) {
    if (!gone(self)) qCCritical(lcWatcher, "note watch ended with an error: %s", error.what());
  }
  if (gone(self)) co_return;
  // A later watch of the same id may have taken the entry over; that one stays.
  const auto entry = tasks_.find(recordingId);
  if (entry != tasks_.end() && entry->second.serial == serial) tasks_.erase(entry);
}

QCoro::Task<void> NoteWatcher::poll(std::string recordingId, CancelToken cancel) {
  const QPointer<NoteWatcher> self(this);
  const QPointer<APIClient> api = api_;
  // These references keep the sleeper and the clock alive for this coroutine even when the watcher
  // is deleted during a wait.
  const std::shared_ptr<Sleeper> sleeper = sleeper_;
  const std::shared_ptr<ElapsedClock> clock = clock_;
  // Elapsed time counts from here, so a watch resumed after a restart begins at zero again.
  const std::chrono::nanoseconds started = clock->now();
  kvz::Backoff waits = kvz::NoteReadyPoll::waits();
  const QString id = QString::fromStdString(recordingId);

  while (true) {
    if (cancel.isCancelled() || api.isNull()) co_return;
    // Asked anew in each round, so a sign-out between two polls ends the watch before the next
    // request.
    co_await api->tokenLoaded();
    if (gone(self) || cancel.isCancelled() || api.isNull()) co_return;
    if (!api->token()) co_return;  // signed out: the stored id waits for the next sign-in
    // Read before the request, so the time the request itself takes counts only from the next
    // round on.
    const double elapsed = std::chrono::duration<double>(clock->now() - started).count();

    std::optional<kvz::RecordingStatusView> view;
    bool ended = false;
    try {
      view = co_await api->recordingStatus(id, cancel);
    } catch (const kvz::ApiError& error) {
      ended = endsWatch(error);
    } catch (const std::exception&) {
      // Server trouble, a lost connection or an unreadable answer: try again after the wait.
    }
    // Checked before the error is acted on: a 404 that arrives after cancellation must not remove
    // the stored id.
    if (gone(self) || cancel.isCancelled()) co_return;
    if (ended) {
      send(kvz::MeetingJobEvent::watchGaveUp());
      stored_.remove(recordingId);
      co_return;
    }

    // The step, and with it the give-up limit, is judged only in a round that got an answer; after
    // a failed request the loop goes straight to the wait.
    if (view) {
      send(kvz::MeetingJobEvent::stage(recordingId, view->stage));
      const kvz::NoteReadyPoll::Step step =
          kvz::NoteReadyPoll::step(view->status, view->noteId, view->failureReason, elapsed);
      if (const auto* ready = std::get_if<kvz::NoteReadyPoll::Ready>(&step)) {
        const bool delivered = co_await deliverNoteReady(ready->noteId, cancel);
        // When nothing was delivered the id stays stored, so a later resume can still announce the
        // note.
        if (gone(self) || !delivered) co_return;
        // Once the user was told, the watch is over even when sign-out came meanwhile.
        stored_.remove(recordingId);
        if (cancel.isCancelled()) co_return;
        co_await refreshRecent();
        co_return;
      }
      if (const auto* failed = std::get_if<kvz::NoteReadyPoll::Failed>(&step)) {
        send(kvz::MeetingJobEvent::noteFailed(failed->reason));
        stored_.remove(recordingId);
        co_return;
      }
      if (std::holds_alternative<kvz::NoteReadyPoll::GiveUp>(step)) {
        qCInfo(lcWatcher, "gave up polling %s after %fs", recordingId.c_str(), elapsed);
        send(kvz::MeetingJobEvent::watchGaveUp());
        stored_.remove(recordingId);
        co_return;
      }
    }

    // The cast rounds towards zero: 1,500,700,000 ns would become 1,500 ms.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(waits.next()));
    const bool slept = co_await sleeper->sleep(wait, cancel);
    // A sleep that reports false ends the watch as a cancellation does, with the id still stored.
    if (gone(self) || !slept || cancel.isCancelled()) co_return;
  }
}

// Fetches the title first, because both the event and the notification carry it. Once the event is
// sent the result is true, even when permission is missing, the center is gone or posting fails,
// so poll counts the note as announced.
QCoro::Task<bool> NoteWatcher::deliverNoteReady(std::string noteId, CancelToken cancel) {
  const QPointer<NoteWatcher> self(this);
  const QPointer<APIClient> api = api_;
  std::string title;
  try {
    if (!api.isNull()) {
      const QString id = QString::fromStdString(noteId);
      const kvz::NoteDetail detail = co_await api->note(id, cancel);
      title = detail.title;
    }
  } catch (const std::exception&) {
    // The notification still goes out, with the title-less text.
  }
  if (gone(self) || cancel.isCancelled()) co_return false;

  send(kvz::MeetingJobEvent::noteReady(noteId, title));
  if (!notificationsAllowed_()) {
    qCInfo(lcWatcher, "note ready, notifications not authorized, showing it in the menu instead");
    co_return true;
  }
  const QPointer<NotificationCenter> center = center_;
  if (center.isNull()) co_return true;
  const NotificationRequest request = requestFor(kvz::NoteReadyNotification::forNote(noteId, title));
  const std::optional<NotificationError> error = co_await center->post(request);
  if (error) qCCritical(lcWatcher, "notification failed: %s", qUtf8Printable(error->message));
  co_return true;
}

QCoro::Task<void> NoteWatcher::refreshRecent() {
  const QPointer<NoteWatcher> self(this);
  const QPointer<APIClient> api = api_;
  // The watcher's own token, not a watch's: cancelAll does not stop a reload that is under way.
  const CancelToken cancel = lifetime_;
  if (api.isNull()) co_return;
  co_await api->tokenLoaded();
  if (gone(self) || api.isNull()) co_return;
  if (!api->token()) {
    // This also clears the failure mark, so refreshRecentIfFailed has nothing to repeat while
    // signed out.
    setRecentNotes({});
    co_return;
  }
  std::optional<std::vector<kvz::NoteSummary>> notes;
  // Keeps refreshRecentIfFailed from starting a second reload while the request runs.
  refreshingRecent_ = true;
  try {
    notes = co_await api->notes(cancel);
  } catch (const std::exception&) {
  }
  if (gone(self)) co_return;
  refreshingRecent_ = false;
  if (!notes) {
    // The popover keeps the notes it has and says the load failed.
    recentNotesFailed_ = true;
    emit recentNotesChanged();
    co_return;
  }
  // Keeps the front of the list in the backend's order: 12 notes are cut to 5, and 3 stay 3.
  if (notes->size() > kRecentLimit) notes->resize(kRecentLimit);
  setRecentNotes(std::move(*notes));
}

void NoteWatcher::refreshRecentIfFailed() {
  if (recentNotesFailed_ && !refreshingRecent_) startDetached(refreshRecent(), "recent notes after a failure");
}

void NoteWatcher::send(const kvz::MeetingJobEvent& event) {
  if (onEvent_) onEvent_(event);
}

// The failure mark is cleared before the signal, so a slot that reads recentNotesFailed sees the
// new state.
void NoteWatcher::setRecentNotes(std::vector<kvz::NoteSummary> notes) {
  recentNotes_ = std::move(notes);
  recentNotesFailed_ = false;
  emit recentNotesChanged();
}

}  // namespace welm
