#pragma once
// Follows admitted recordings on the backend until their notes exist. Each watch polls the
// recording's status with growing waits, reports every answer to the meeting-job machine, posts
// the note-ready notification when the note is there and refreshes the recent notes. The ids of
// running watches are stored in the user defaults, so a restart or the next sign-in resumes them.
//
// Without a bearer token nothing polls: a watch ends at once and keeps its stored id, so a
// signed-out launch never turns every stored watch into a 401 and drops it.
//
// Threads: main thread only. Every flow is a coroutine over the shared APIClient; every wait goes
// through the Sleeper, and the give-up limit reads the ElapsedClock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "KVZCore/Menu/MeetingJobEvent.h"
#include "KVZCore/Wire/NoteSummary.h"
#include "API/APIClient.h"
#include "Platform/CancelToken.h"
#include "Platform/ElapsedClock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Sleeper.h"
#include "Platform/UserDefaults.h"
#include "Notes/StoredNoteWatches.h"

namespace welm {

class NoteWatcher : public QObject {
  Q_OBJECT
 public:
  using EventHandler = std::function<void(const kvz::MeetingJobEvent& event)>;
  using PermissionCheck = std::function<bool()>;

  // The newest notes kept for the popover.
  static constexpr std::size_t kRecentLimit = 5;

  // The application's watcher: real timers, the boot-time clock and the standard defaults. `api`
  // and `center` must outlive it.
  NoteWatcher(APIClient& api, NotificationCenter& center, QObject* parent = nullptr);
  NoteWatcher(APIClient& api, NotificationCenter& center, std::shared_ptr<Sleeper> sleeper,
              std::shared_ptr<ElapsedClock> clock, UserDefaults defaults, QObject* parent = nullptr);
  // Ends every watch without touching the stored list.
  ~NoteWatcher() override;

  const std::vector<kvz::NoteSummary>& recentNotes() const { return recentNotes_; }
  // The last reload of the recent notes failed; the notes from before stay.
  bool recentNotesFailed() const { return recentNotesFailed_; }

  // Nothing is sent while no handler is set.
  void setOnEvent(EventHandler handler) { onEvent_ = std::move(handler); }
  // Until set, notifications are always allowed.
  void setNotificationsAllowed(PermissionCheck check) { notificationsAllowed_ = std::move(check); }

  // Hands the center the application's three categories, replacing what it had.
  void registerCategories();
  // Starts following one recording; nothing when it is already followed in this process.
  void watch(std::string recordingId);
  // Starts a watch for every stored id that has none; nothing without a token.
  void resumePending();
  // Ends every running watch; the stored ids stay for the next resume.
  void cancelAll();
  // Reloads the recent notes: empty without a token, unchanged when the request fails (which
  // recentNotesFailed then says).
  QCoro::Task<void> refreshRecent();
  // Reloads them only after a failed reload: when the popover opens or other notes loaded.
  void refreshRecentIfFailed();

  // The recording ids being followed in this process.
  std::vector<std::string> watching() const;
  // The stored ids, in the order they were added.
  std::vector<std::string> storedWatches() const;

 signals:
  void recentNotesChanged();

 private:
  struct Watch {
    std::uint64_t serial = 0;
    CancelToken cancel;
  };

  static bool gone(const QPointer<NoteWatcher>& self);
  void start(const std::string& recordingId);
  QCoro::Task<void> run(std::string recordingId, std::uint64_t serial, CancelToken cancel);
  QCoro::Task<void> poll(std::string recordingId, CancelToken cancel);
  // False when the watch was cancelled before the note-ready event went out.
  QCoro::Task<bool> deliverNoteReady(std::string noteId, CancelToken cancel);
  void send(const kvz::MeetingJobEvent& event);
  void setRecentNotes(std::vector<kvz::NoteSummary> notes);

  QPointer<APIClient> api_;
  QPointer<NotificationCenter> center_;
  std::shared_ptr<Sleeper> sleeper_;
  std::shared_ptr<ElapsedClock> clock_;
  StoredNoteWatches stored_;

  std::vector<kvz::NoteSummary> recentNotes_;
  bool recentNotesFailed_ = false;
  bool refreshingRecent_ = false;
  std::map<std::string, Watch> tasks_;
  std::uint64_t nextSerial_ = 1;
  EventHandler onEvent_;
  PermissionCheck notificationsAllowed_ = [] { return true; };
  // Cancelled on destruction: ends refreshes still waiting for the backend.
  CancelToken lifetime_;
  bool destroying_ = false;
};

}  // namespace welm
