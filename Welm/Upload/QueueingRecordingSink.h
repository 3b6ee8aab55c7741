#pragma once
// Puts every delivered recording into the upload store, with the signed-in account as owner and
// the meeting metadata of a matching browser call, logs the outcome and hands it to its owner.
//
// The copy into the upload folder can take a while for a long recording, so the store's enqueue
// runs on a worker thread of the sink's own; deliveries are enqueued one at a time in the order
// they arrived, and each outcome reaches `onResult` on the main thread in that order.
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QThreadPool>

#include "Platform/Courier.h"
#include "Upload/RecordingSink.h"
#include "Upload/UploadStore.h"

namespace welm {

class QueueingRecordingSink final : public QObject, public RecordingSink {
 public:
  // The user id to store as the recording's owner; none while no account view is loaded.
  using UserIdSource = std::function<std::optional<std::string>()>;
  // The JSON text describing a browser call that overlaps the recording, or none: taken on the
  // main thread as work that the sink's worker runs (it reads files).
  using MeetingMetaReader = std::function<std::optional<std::string>()>;
  using MeetingMetaSource = std::function<MeetingMetaReader(const kvz::FinishedRecording&)>;
  using ResultHandler = std::function<void(const kvz::FinishedRecording&, const UploadStore::EnqueueResult&)>;

  // All three run on the main thread.
  QueueingRecordingSink(UserIdSource userId, MeetingMetaSource meetingMeta, ResultHandler onResult,
                        QObject* parent = nullptr);
  // Waits for an enqueue that is running; outcomes not yet handed over are dropped (the store
  // has them on disk).
  ~QueueingRecordingSink() override;

  // Main thread. Reads the owner now, the metadata and the enqueue in the background.
  void deliver(const kvz::FinishedRecording& recording) override;

  // The log line's text for one outcome: the case, the file name, the duration and whether
  // meeting metadata came along; never the metadata or the owner.
  static std::string describe(const kvz::FinishedRecording& recording, const UploadStore::EnqueueResult& result,
                              bool hasMeetingMeta);

 private:
  UserIdSource userId_;
  MeetingMetaSource meetingMeta_;
  ResultHandler onResult_;
  QThreadPool worker_;
  // Brings each outcome back to the main thread.
  Courier* courier_;
};

}  // namespace welm
