#pragma once
// The on-disk upload queue in $XDG_DATA_HOME/Welm/uploads/ (folder 0700, files 0600): one audio
// copy "pending-<id>.m4a" per recording, its manifest "pending-<id>.m4a.json" beside it, and
// "ledger.json" for the whole folder.
//
// Every operation is synchronous on the caller's thread and never throws. The ledger is guarded by
// one process-wide, non-re-entrant lock plus an flock on "ledger.lock" in the folder (taken inside
// the same critical section), so other processes that use the folder are kept out as well; every
// read and read-modify-write of the ledger holds both. Manifest and audio operations take no lock:
// their writers are serialised by the callers.
//
// Only names of the form "pending-<safe id>.m4a" are ever read, written, uploaded or deleted, so
// nothing a manifest says can reach a path outside the folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "KVZCore/Recording/FinishedRecording.h"
#include "KVZCore/Wire/MeetingType.h"
#include "KVZCore/Upload/PendingUploadManifest.h"
#include "KVZCore/Upload/UploadLedger.h"

namespace welm {

class UploadStore {
 public:
  UploadStore() = delete;

  class EnqueueResult {
   public:
    enum class Kind { queued, duplicate, failed };

    static EnqueueResult queued(kvz::PendingUploadManifest manifest) { return EnqueueResult(std::move(manifest)); }
    static EnqueueResult duplicate(kvz::UploadLedger::EnqueueBlock block) { return EnqueueResult(std::move(block)); }
    static EnqueueResult failed(std::string message) { return EnqueueResult(std::move(message)); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // The manifest written (queued), the block (duplicate), the user-facing message (failed);
    // nullptr for the other cases.
    const kvz::PendingUploadManifest* manifest() const { return std::get_if<kvz::PendingUploadManifest>(&value_); }
    const kvz::UploadLedger::EnqueueBlock* block() const { return std::get_if<kvz::UploadLedger::EnqueueBlock>(&value_); }
    const std::string* message() const { return std::get_if<std::string>(&value_); }

    friend bool operator==(const EnqueueResult&, const EnqueueResult&) = default;

   private:
    template <class T>
    explicit EnqueueResult(T value) : value_(std::move(value)) {}
    std::variant<kvz::PendingUploadManifest, kvz::UploadLedger::EnqueueBlock, std::string> value_;
  };

  // The message of a manifest that could not be written.
  static constexpr std::string_view kSaveFailedMessage = "업로드 목록을 저장하지 못했어요.";
  static constexpr std::string_view kCopyFailedMessage =
      "녹음을 업로드 목록에 넣지 못했어요. 녹음 파일과 남은 디스크 공간을 확인해 주세요.";

  // The upload folder; created (0700) when missing. A creation failure is left to the file
  // operation that follows.
  static std::filesystem::path directory();

  // Copies the recording into the folder, writes its manifest and marks it queued in the ledger.
  // A recording the ledger knows, or whose copy and manifest are already there, is a duplicate.
  static EnqueueResult enqueue(const kvz::FinishedRecording& recording, const std::optional<std::string>& userId,
                               kvz::MeetingType meetingType, const std::optional<std::string>& context,
                               const std::optional<std::string>& meetingMeta);

  // The readable manifests, oldest "createdAt" first (ties in listing order). A readable manifest
  // whose audio is gone is deleted; unreadable ones are skipped and left on disk.
  static std::vector<kvz::PendingUploadManifest> pending();

  // The readable manifest of one audio file name, or none.
  static std::optional<kvz::PendingUploadManifest> manifest(std::string_view fileName);

  // The audio copy of a pending upload when the name is a pending-upload name and the file is a
  // regular file in the folder; none otherwise.
  static std::optional<std::filesystem::path> audioFile(std::string_view fileName);

  // Writes the manifest atomically as its "fileName" + ".json". False when its "fileName" is no
  // pending-upload name, a number is not finite, or the write fails.
  static bool save(const kvz::PendingUploadManifest& manifest);

  // Deletes the audio file and its manifest, each failure ignored.
  static void remove(std::string_view fileName);

  // The ledger; missing or unreadable reads as empty.
  static kvz::UploadLedger ledger();

  // Read-modify-write of the ledger; they return the changed ledger also when writing it failed.
  static kvz::UploadLedger markAdmitted(std::string_view localId, std::string_view recordingId);
  static kvz::UploadLedger forget(std::string_view localId);
  // `change` runs under the lock and must not call back into the store.
  static kvz::UploadLedger updateLedger(const std::function<void(kvz::UploadLedger&)>& change);
};

}  // namespace welm
