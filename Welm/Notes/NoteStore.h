#pragma once
// Loads one meeting note and holds what a note view shows: the view state, the transcript, the
// recording time, a short notice and the speaker rename in progress. Carries out the view's
// actions (retry, copy, tick an action item, name a speaker); reloads every 5 seconds while the
// backend still processes the recording.
//
// Late answers never show over newer ones: a load cancelled by a newer load is dropped, and a
// transcript or a rename answer applies only while its note is shown.
//
// Threads: main thread only. Every flow is a coroutine over the shared APIClient with its own
// CancelToken; every wait goes through the Sleeper. `changed` follows every change of what the
// view reads.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "KVZCore/Notes/NoteFetch.h"
#include "KVZCore/Notes/NoteViewState.h"
#include "KVZCore/Notes/SpeakerNaming.h"
#include "KVZCore/Wire/SpeakerTurn.h"
#include "API/APIClient.h"
#include "Platform/CancelToken.h"
#include "Platform/Sleeper.h"

namespace welm {

class NoteStore : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kRefreshInterval{5000};
  static constexpr std::chrono::milliseconds kNoticeDuration{2500};

  // Replaces what the clipboard holds with a plain text.
  using ClipboardWriter = std::function<void(const QString& text)>;
  // The system clipboard.
  static void writeToSystemClipboard(const QString& text);

  // `api` must outlive the store.
  explicit NoteStore(APIClient& api, QObject* parent = nullptr);
  NoteStore(APIClient& api, std::shared_ptr<Sleeper> sleeper, QObject* parent = nullptr);
  NoteStore(APIClient& api, std::shared_ptr<Sleeper> sleeper, ClipboardWriter clipboard, QObject* parent = nullptr);
  // Ends every request and wait; nothing of them applies any more.
  ~NoteStore() override;

  const kvz::NoteViewState& state() const { return state_; }
  const std::vector<kvz::SpeakerTurn>& turns() const { return turns_; }
  bool transcriptLoading() const { return transcriptLoading_; }
  const std::optional<std::string>& recordedAt() const { return recordedAt_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::optional<std::string>& renameTarget() const { return renameTarget_; }
  const std::string& renameDraft() const { return renameDraft_; }
  bool renameSaving() const { return renameSaving_; }
  const std::optional<std::string>& noteId() const { return noteId_; }

  // The view starts, types and cancels a rename itself.
  void setRenameTarget(std::optional<std::string> label);
  void setRenameDraft(std::string draft);

  // Shows a note: resets and loads it, unless it is the note already loaded.
  void show(std::string noteId);
  // Loads the current note again; nothing without one.
  void reload();
  // The view's retry: back to loading, then a reload.
  void retry();
  // The loaded note as Markdown or plain text on the clipboard, then the copied notice.
  void copyMarkdown();
  void copyText();
  // Ticks or unticks an action item at once; a failed save undoes it with a notice.
  void toggleActionItem(std::string itemId, bool checked);
  // Saves the draft as the name of the rename target; a blank draft ends the rename.
  void commitRename();

  // The outcome of one fetch of a note: the note, its recording still processing, not found (a
  // 404 without a processing recording of that id) or failed with the text to show.
  static QCoro::Task<kvz::NoteFetch> fetch(QPointer<APIClient> api, std::string noteId, CancelToken cancel);

 signals:
  void changed();
  // A note came from the backend.
  void loaded();

 private:
  static bool gone(const QPointer<NoteStore>& self);
  kvz::NoteDetail* loadedNote();
  void setState(kvz::NoteViewState state);
  void loadTranscript(const std::string& noteId);
  void scheduleRefresh();
  void copy(bool markdown);
  void showNotice(std::string text, std::chrono::milliseconds duration);

  QCoro::Task<void> load(std::string noteId, CancelToken cancel);
  QCoro::Task<void> fetchTranscript(std::string noteId, CancelToken cancel);
  QCoro::Task<void> refreshLater(std::string noteId, CancelToken cancel);
  QCoro::Task<void> saveCheck(std::string noteId, std::string itemId, bool checked, CancelToken cancel);
  QCoro::Task<void> saveNames(std::string noteId, kvz::SpeakerNaming::NameMap names,
                              std::optional<std::vector<kvz::Speaker>> earlierSpeakers, CancelToken cancel);
  QCoro::Task<void> clearNoticeLater(std::chrono::milliseconds duration, CancelToken cancel);

  QPointer<APIClient> api_;
  std::shared_ptr<Sleeper> sleeper_;
  ClipboardWriter clipboard_;

  kvz::NoteViewState state_{kvz::NoteViewState::Loading{}};
  std::vector<kvz::SpeakerTurn> turns_;
  bool transcriptLoading_ = false;
  std::optional<std::string> recordedAt_;
  std::optional<std::string> notice_;
  std::optional<std::string> renameTarget_;
  std::string renameDraft_;
  bool renameSaving_ = false;
  std::optional<std::string> noteId_;

  std::optional<CancelToken> loadCancel_;
  std::optional<CancelToken> refreshCancel_;
  std::optional<CancelToken> transcriptCancel_;
  std::optional<CancelToken> noticeCancel_;
  // Ends the saves of ticks and names when the store goes away.
  CancelToken lifetime_;
  bool destroying_ = false;
};

}  // namespace welm
