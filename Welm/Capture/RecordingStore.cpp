/*
 * Finds recording sessions on disk, completes interrupted ones and deletes them by id. Scans go
 * through readSession, which lets through only folders whose manifest decodes and names them; the
 * queries for unfinished sessions and for the latest file filter that list. Recovery locks a
 * session's folder, checks and joins its segments, and rewrites the manifest last, so a failure on
 * the way leaves the session marked as unfinished. The functions share no state in memory: the
 * session lock and the manifest on disk are what coordinate them.
 */
#include "Capture/RecordingStore.h"

#include <QLoggingCategory>
#include <algorithm>
#include <fstream>
#include <system_error>

#include "Capture/SegmentWriter.h"
#include "Capture/SessionLock.h"
#include "KVZCore/Recording/CaptureError.h"
#include "KVZCore/Text/PathComponent.h"
#include "KVZCore/Recording/RecordingRecovery.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcStore, "co.quorvanelab.kvz.RecordingStore")

namespace fs = std::filesystem;

// A manifest is a few kilobytes; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxManifestBytes = 8u << 20;

// Gives the whole file or nothing. The link itself is examined, not its target, and the size is
// bounded before memory is allocated for it.
std::optional<std::string> readSmallFile(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxManifestBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after its size was taken reads short and is rejected, so the decoder does
  // not see a tail of zero bytes.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
  return bytes;
}

// The session in `entry`, when it is a real folder whose manifest reads and names the folder.
std::optional<RecordingStore::Session> readSession(const fs::directory_entry& entry) {
  std::error_code ec;
  // Symbolic links are not followed: a session folder is always a folder of our own.
  if (!entry.is_directory(ec) || ec || entry.is_symlink(ec)) return std::nullopt;
  const auto bytes = readSmallFile(entry.path() / std::string(kvz::path_component::kManifestFileName));
  if (!bytes) return std::nullopt;
  // A manifest that fails to decode costs only its own session, not the whole scan.
  try {
    auto manifest = kvz::RecordingManifest::decodeJSON(*bytes);
    const std::string name = entry.path().filename().string();
    // Later code builds paths from the id, so it must match the folder. A folder copied to
    // "abc-copy" whose manifest still says "abc" is skipped.
    if (!kvz::path_component::isSafe(manifest.id) || manifest.id != name) return std::nullopt;
    return RecordingStore::Session{entry.path(), std::move(manifest)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// 96000 frames at 48000 Hz give 2 seconds; a rate of 0 is raised to 1 so that the division stays
// finite.
double perSecond(std::int64_t frames, double sampleRate) {
  return static_cast<double>(frames) / std::max(sampleRate, 1.0);
}

}  // namespace

fs::path RecordingStore::rootDirectory() { return AppPaths::dataRoot() / "recordings"; }

fs::path RecordingStore::sessionDirectory(const std::string& sessionID, bool create) {
  // Checked before the path is built, because joining an absolute path with "/" would replace the
  // root altogether.
  if (!kvz::path_component::isSafe(sessionID)) {
    qCWarning(lcStore, "refusing session id that is not a plain name");
    throw RefusedError("session id is not a plain name");
  }
  const fs::path directory = rootDirectory() / sessionID;
  if (create) AppPaths::makePrivateDirectories(directory);
  return directory;
}

std::vector<RecordingStore::Session> RecordingStore::allSessions() {
  std::vector<Session> sessions;
  std::error_code ec;
  fs::directory_iterator it(rootDirectory(), ec);
  if (ec) return sessions;  // no root yet
  // Incrementing with an error code does not throw; a failure midway ends the scan and keeps the
  // sessions read so far.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (auto session = readSession(*it)) sessions.push_back(std::move(*session));
  }
  // Equal start times fall back to the id, so the result does not depend on the order the
  // directory lists its entries.
  std::sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
    if (a.manifest.startedAt != b.manifest.startedAt) return a.manifest.startedAt > b.manifest.startedAt;
    return a.manifest.id > b.manifest.id;
  });
  return sessions;
}

// The lock is only tried here, not kept, so the answer may be out of date when recover() runs;
// recover() therefore takes the lock itself.
std::vector<RecordingStore::Session> RecordingStore::unfinishedSessions() {
  std::vector<Session> unfinished;
  for (auto& session : allSessions()) {
    if (!kvz::RecordingRecovery::needsRecovery(session.manifest)) continue;
    // A session that a recorder still holds is not interrupted, whatever its manifest says.
    if (!SessionLock::tryAcquire(session.directory)) continue;
    unfinished.push_back(std::move(session));
  }
  return unfinished;
}

kvz::FinishedRecording RecordingStore::recover(const Session& session, int bitRatePerChannel, std::stop_token cancel) {
  const kvz::RecordingManifest& manifest = session.manifest;
  // Session is a plain struct that a caller can fill in by hand, so the check made while scanning
  // is repeated here.
  if (!kvz::path_component::isSafe(manifest.id) || session.directory.filename() != manifest.id) {
    qCWarning(lcStore, "refusing to recover a session whose id does not name its folder");
    throw RefusedError("session id does not name its folder");
  }
  // Held until the manifest says finished, so no recorder and no second recovery gets in.
  const auto lock = SessionLock::tryAcquire(session.directory);
  if (!lock) throw RefusedError("session " + manifest.id + " is being recorded");

  const auto closed = kvz::RecordingRecovery::closedSegments(manifest);
  if (closed.empty()) throw kvz::CaptureError::nothingRecorded();
  std::vector<SegmentWriter::JoinSegment> segments;
  // The whole list is checked before the join starts, so a bad name or a missing file ends
  // recovery before any audio is encoded.
  for (const auto& segment : closed) {
    if (!kvz::path_component::isSegmentFileName(segment.file, segment.index)) {
      qCWarning(lcStore, "session %s lists an unexpected segment file name", manifest.id.c_str());
      throw RefusedError("manifest of " + manifest.id + " names an unexpected segment file");
    }
    const fs::path file = session.directory / segment.file;
    std::error_code ec;
    // A missing file, a folder and a symbolic link all fail this test and are reported as a
    // missing segment.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) throw kvz::CaptureError::segmentMissing(segment.file);
    segments.push_back({file, segment.frames});
  }

  const fs::path output = session.directory / std::string(kvz::path_component::kFinalFileName);
  const std::int64_t frames = SegmentWriter::join(segments, output, bitRatePerChannel, manifest.sampleRate, std::move(cancel));

  // Marked finished only after the join has returned. A crash in between leaves the old manifest,
  // and recovery can run again; the reverse order could leave a finished manifest without its
  // audio file.
  kvz::RecordingManifest finished = manifest;
  finished.finalFile = std::string(kvz::path_component::kFinalFileName);
  finished.finishedAt = std::chrono::system_clock::now();
  writeManifest(finished, session.directory);

  // Uses the frame count the join returned, not the sum in the manifest: 480000 frames at 48000 Hz
  // give 10 seconds.
  const double seconds = manifest.sampleRate > 0 ? static_cast<double>(frames) / manifest.sampleRate : 0;
  qCInfo(lcStore, "recovered session %s: %zu segment(s), %fs", manifest.id.c_str(), segments.size(), seconds);

  // The first channel is taken as the microphone and the last as system audio. With a single entry
  // both report the same value; with none both are 0.
  const auto& silence = manifest.silenceFramesByChannel;
  kvz::FinishedRecording recording;
  recording.id = manifest.id;
  recording.fileURL = output;
  recording.duration = seconds;
  recording.startedAt = manifest.startedAt;
  recording.recovered = true;
  recording.micSilenceSeconds = silence.empty() ? 0 : perSecond(silence.front(), manifest.sampleRate);
  recording.systemSilenceSeconds = silence.empty() ? 0 : perSecond(silence.back(), manifest.sampleRate);
  return recording;
}

void RecordingStore::release(const std::string& sessionID) {
  // The deletion below is recursive, so the id is checked first: one like "../x" would reach
  // outside the root.
  if (!kvz::path_component::isSafe(sessionID)) {
    qCWarning(lcStore, "not releasing a session id that is not a plain name");
    return;
  }
  const fs::path directory = rootDirectory() / sessionID;
  std::error_code ec;
  // Looks at the entry itself, so a dangling link still counts as present; remove_all() then
  // removes the link, not its target.
  if (!fs::exists(fs::symlink_status(directory, ec))) return;
  fs::remove_all(directory, ec);
  if (ec) {
    qCCritical(lcStore, "could not release session %s: %s", sessionID.c_str(), ec.message().c_str());
  } else {
    qCInfo(lcStore, "released session %s", sessionID.c_str());
  }
}

// Relies on allSessions() listing the newest start first. A session whose joined file has gone is
// passed over for the next older one.
std::optional<fs::path> RecordingStore::latestFinalFile() {
  for (const auto& session : allSessions()) {
    // An unset finalFile compares unequal to a string, so the dereference below is reached only
    // when it holds a value.
    if (session.manifest.finalFile != std::string(kvz::path_component::kFinalFileName)) continue;
    const fs::path file = session.directory / *session.manifest.finalFile;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file, ec))) return file;
  }
  return std::nullopt;
}

void RecordingStore::writeManifest(const kvz::RecordingManifest& manifest,
                                   const std::filesystem::path& sessionDirectory) {
  // Encode first: a manifest that cannot be encoded must not touch the disk at all.
  const std::string bytes = kvz::RecordingManifest::encodeJSON(manifest);
  const auto target = sessionDirectory / std::string(kvz::path_component::kManifestFileName);
  const auto result = AtomicFile::write(target, bytes, kManifestTempName);
  // Without this throw, recover() would report success while the manifest on disk still says
  // unfinished.
  if (!result) throw WriteError("manifest write failed in " + sessionDirectory.string() + ": " + result.error);
}

}  // namespace welm
