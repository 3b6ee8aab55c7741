/*
 * Answers the hub's questions about stored sessions straight from RecordingStore; it holds no
 * state, so each call asks the store afresh.
 */
#include "Shell/SessionArchive.h"

#include "Capture/RecordingStore.h"

namespace welm {

std::vector<std::string> RecordingStoreArchive::unfinishedSessions() {
  std::vector<std::string> ids;
  for (const auto& session : RecordingStore::unfinishedSessions()) ids.push_back(session.manifest.id);
  return ids;
}

kvz::FinishedRecording RecordingStoreArchive::recover(const std::string& sessionID, int bitRatePerChannel,
                                                      std::stop_token cancel) {
  // Read again here: the session may have changed since the scan.
  for (const auto& session : RecordingStore::unfinishedSessions()) {
    if (session.manifest.id == sessionID) return RecordingStore::recover(session, bitRatePerChannel, cancel);
  }
  // Reached when the id is not in the fresh list, for instance because the session was finished
  // meanwhile; the caller gets an exception, never an empty recording.
  throw RecordingStore::RefusedError("session " + sessionID + " no longer needs recovery");
}

std::optional<std::filesystem::path> RecordingStoreArchive::latestFinalFile() {
  return RecordingStore::latestFinalFile();
}

}  // namespace welm
