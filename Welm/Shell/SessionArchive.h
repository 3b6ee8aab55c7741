#pragma once
// The stored recording sessions as the hub uses them at launch: which ones a crash or a quit left
// unfinished, and finishing one. Any thread; the hub calls it on workers.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "KVZCore/Recording/FinishedRecording.h"

namespace welm {

class SessionArchive {
 public:
  virtual ~SessionArchive() = default;

  // The sessions to recover, newest first, by id; never throws.
  virtual std::vector<std::string> unfinishedSessions() = 0;
  // Finishes one; throws with a user-facing reason (kvz::CaptureError carries a Korean text).
  virtual kvz::FinishedRecording recover(const std::string& sessionID, int bitRatePerChannel,
                                         std::stop_token cancel) = 0;
  // The newest finished recording file.
  virtual std::optional<std::filesystem::path> latestFinalFile() = 0;
};

// The archive on the recording store's folders.
class RecordingStoreArchive final : public SessionArchive {
 public:
  std::vector<std::string> unfinishedSessions() override;
  kvz::FinishedRecording recover(const std::string& sessionID, int bitRatePerChannel,
                                 std::stop_token cancel) override;
  std::optional<std::filesystem::path> latestFinalFile() override;
};

}  // namespace welm
