/*
 * Passes each finished recording to the upload store on a worker thread and brings the result back
 * to the main thread. deliver() reads the owner and picks the metadata reader at once, then queues
 * a job that reads the metadata and enqueues the recording. The courier posts the result back,
 * where it is logged and then given to the handler.
 */
#include "Upload/QueueingRecordingSink.h"

#include <cstdio>

#include <QLoggingCategory>

#include "KVZCore/Upload/UploadQueueNaming.h"
#include "Platform/WorkerRun.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcSink, "co.quorvanelab.kvz.Sink")

std::string outcomeOf(const UploadStore::EnqueueResult& result) {
  using Kind = UploadStore::EnqueueResult::Kind;
  switch (result.kind()) {
    case Kind::queued:
      return "queued";
    case Kind::duplicate: {
      // A duplicate result carries a block that tells whether the backend already has the
      // recording or it is still queued here.
      const auto& block = *result.block();
      if (block.kind() == kvz::UploadLedger::EnqueueBlock::Kind::alreadyAdmitted) {
        return "duplicate alreadyAdmitted as " + block.value();
      }
      return "duplicate alreadyQueued";
    }
    case Kind::failed:
      return "failed \"" + *result.message() + "\"";
  }
  return {};
}

// The store reports its failures as values; anything it throws all the same (out of memory) still
// becomes an outcome, so no delivery goes unanswered.
UploadStore::EnqueueResult enqueueOnWorker(const kvz::FinishedRecording& recording,
                                           const std::optional<std::string>& owner,
                                           const std::optional<std::string>& meta) {
  try {
    // The meeting type is always general here, and the argument after it stays empty.
    return UploadStore::enqueue(recording, owner, kvz::MeetingType::general, std::nullopt, meta);
  } catch (const std::exception& e) {
    qCWarning(lcSink, "enqueue of %s threw: %s", recording.id.c_str(), e.what());
    return UploadStore::EnqueueResult::failed(std::string(UploadStore::kSaveFailedMessage));
  }
}

}  // namespace

QueueingRecordingSink::QueueingRecordingSink(UserIdSource userId, MeetingMetaSource meetingMeta,
                                             ResultHandler onResult, QObject* parent)
    : QObject(parent),
      userId_(std::move(userId)),
      meetingMeta_(std::move(meetingMeta)),
      onResult_(std::move(onResult)),
      courier_(new Courier(this)) {
  // One thread: enqueues run one after another, so a recording delivered twice is copied once.
  worker_.setMaxThreadCount(1);
  // A negative expiry keeps the idle thread alive instead of ending it after a while.
  worker_.setExpiryTimeout(-1);
}

// The jobs hold a pointer to this sink and its courier, so they must end before the members go.
QueueingRecordingSink::~QueueingRecordingSink() { worker_.waitForDone(); }

void QueueingRecordingSink::deliver(const kvz::FinishedRecording& recording) {
  // Read now and not in the job, so that an account change while the job waits does not give the
  // recording another owner.
  const std::optional<std::string> owner = userId_ ? userId_() : std::nullopt;
  MeetingMetaReader readMeta = meetingMeta_ ? meetingMeta_(recording) : MeetingMetaReader();
  runOnWorker(worker_, [this, recording, owner, readMeta = std::move(readMeta), courier = courier_]() mutable {
    const std::optional<std::string> meta = readMeta ? readMeta() : std::nullopt;
    // Only this flag travels on to the log line, not the metadata text.
    const bool hasMeta = meta.has_value();
    UploadStore::EnqueueResult result = enqueueOnWorker(recording, owner, meta);
    courier->post([this, recording = std::move(recording), hasMeta, result = std::move(result)] {
      qCInfo(lcSink, "sink: %s -> %s", recording.id.c_str(), describe(recording, result, hasMeta).c_str());
      if (onResult_) onResult_(recording, result);
    });
  });
}

std::string QueueingRecordingSink::describe(const kvz::FinishedRecording& recording,
                                            const UploadStore::EnqueueResult& result, bool hasMeetingMeta) {
  char duration[64];
  std::snprintf(duration, sizeof duration, "%.1f s", recording.duration);
  return outcomeOf(result) + " (" + kvz::UploadQueueNaming::fileName(recording.id) + ", " + duration +
         ", meeting metadata: " + (hasMeetingMeta ? "yes" : "no") + ")";
}

}  // namespace welm
