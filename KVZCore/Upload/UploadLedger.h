#pragma once
// "ledger.json" of the upload folder: which recordings the backend has accepted ("admitted":
// local id -> backend recording id) and which are copied into the folder and waiting ("queued":
// local id -> audio file name). Pure; the upload store reads, changes and writes it under its lock.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Wire/JsonCodec.h"

namespace kvz {

class UploadLedger {
 public:
  // Why a recording may not be queued again.
  class EnqueueBlock {
   public:
    enum class Kind { alreadyAdmitted, alreadyQueued };

    static EnqueueBlock alreadyAdmitted(std::string recordingId) { return {Kind::alreadyAdmitted, std::move(recordingId)}; }
    static EnqueueBlock alreadyQueued(std::string fileName) { return {Kind::alreadyQueued, std::move(fileName)}; }

    Kind kind() const { return kind_; }
    // The backend's recording id (alreadyAdmitted) or the audio file name (alreadyQueued).
    const std::string& value() const { return value_; }

    // alreadyAdmitted(recordingId: "r-1"), alreadyQueued(fileName: "pending-x.m4a")
    std::string describe() const;

    friend bool operator==(const EnqueueBlock&, const EnqueueBlock&) = default;

   private:
    EnqueueBlock(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}
    Kind kind_;
    std::string value_;
  };

  std::map<std::string, std::string, std::less<>> admitted;
  std::map<std::string, std::string, std::less<>> queued;

  // alreadyAdmitted wins over alreadyQueued; none when neither map holds the id.
  std::optional<EnqueueBlock> check(std::string_view localId) const;
  std::optional<std::string> recordingId(std::string_view localId) const;
  std::optional<std::string> fileName(std::string_view localId) const;
  bool canEnqueue(std::string_view localId) const;

  // No change when the id is admitted; otherwise sets (or replaces) its queued name.
  void markQueued(std::string_view localId, std::string_view fileName);
  // Sets (or replaces) the admitted id and drops the queued entry.
  void markAdmitted(std::string_view localId, std::string_view recordingId);
  // Drops the queued entry only: an admitted recording stays blocked for good.
  void forget(std::string_view localId);

  // Both keys required, every value a string; anything else throws JsonDecodeError.
  static UploadLedger decode(const Json& value);
  static UploadLedger decodeText(std::string_view bytes);
  // Both keys always written.
  Json encode() const;
  std::string serialize() const;

  friend bool operator==(const UploadLedger&, const UploadLedger&) = default;
};

}  // namespace kvz
