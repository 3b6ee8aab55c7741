/*
 * Keeps recordings that wait for upload in one folder, each as an audio copy plus a JSON manifest
 * stored under a matching name, beside a ledger of what was queued or admitted. Enqueueing asks
 * the ledger, copies the audio, saves the manifest and marks the ledger, in that order, so an
 * interruption leaves a state that later calls recognise. Listing and lookups read the folder
 * afresh instead of caching it. Ledger access goes through one lock covering threads and
 * processes; audio and manifests are handled outside that lock.
 */
#include "Upload/UploadStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>

#include "KVZCore/Wire/JsonErrors.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/PrivateFileCopy.h"
#include "KVZCore/Upload/UploadQueueNaming.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcUploadStore, "co.quorvanelab.kvz.UploadStore")

namespace fs = std::filesystem;
using kvz::PendingUploadManifest;
using kvz::UploadLedger;
using kvz::UploadQueueNaming;

// A file of its own, so locking does not depend on the ledger existing or being replaced. Its
// extension also keeps it out of the manifest scan in pending().
constexpr const char* kLockFileName = "ledger.lock";

// Never destroyed, so a late caller during shutdown still finds it.
std::mutex& ledgerMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Lets a thread notice that it already holds the lock; locking a std::mutex twice on one thread is
// undefined behaviour and typically hangs.
thread_local bool tHoldsLedgerLock = false;

// The ledger's critical section: the process-wide mutex, then an exclusive flock on the lock file
// for other processes. Without the lock file (folder unwritable) the mutex alone still guards
// this process, and the ledger write that follows fails by itself.
class LedgerLock {
 public:
  explicit LedgerLock(const fs::path& dir) {
    // Must come before lock(), which might not return on a second entry. Calling ledger() from
    // inside an updateLedger() callback would end here.
    if (tHoldsLedgerLock) qFatal("upload ledger lock taken twice on one thread");
    ledgerMutex().lock();
    tHoldsLedgerLock = true;
    // O_CLOEXEC matters for the lock itself: a launched program inheriting this descriptor would
    // keep the flock alive after our close.
    fd_ = ::open((dir / kLockFileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      qCWarning(lcUploadStore, "cannot open ledger lock file: %s", std::strerror(errno));
      return;
    }
    // Blocks until the other holder lets go. A signal can interrupt the wait with EINTR, which is
    // retried; other errors leave only the mutex in force.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      qCWarning(lcUploadStore, "cannot lock ledger lock file: %s", std::strerror(errno));
      break;
    }
  }
  ~LedgerLock() {
    if (fd_ >= 0) ::close(fd_);  // also releases the flock
    tHoldsLedgerLock = false;
    ledgerMutex().unlock();
  }
  // A copy would close the descriptor and unlock the mutex a second time.
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;

 private:
  int fd_ = -1;
};

// Reads a file in the folder without following a symlink out of it.
std::optional<std::string> readFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      // Bytes already read are dropped, so callers never decode a truncated file. An empty file,
      // by contrast, yields an empty string.
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Looks at the entry itself, so a symlink to a regular file does not count.
bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// True for a directory or a dangling symlink too, since either would occupy the name.
bool somethingAt(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool isPendingName(std::string_view fileName) { return UploadQueueNaming::localId(fileName).has_value(); }

// A manifest counts only when it decodes, names a pending-upload audio file, and is stored under
// that name plus ".json". Anything else is unreadable and stays untouched.
std::optional<PendingUploadManifest> readManifest(const fs::path& dir, const std::string& ownName) {
  const auto bytes = readFile(dir / ownName);
  if (!bytes) return std::nullopt;
  try {
    PendingUploadManifest manifest = PendingUploadManifest::decodeText(*bytes);
    // The name comes from file content and is later joined to the folder path, so it is checked
    // first. The match below also keeps two manifests from listing the same audio.
    if (!isPendingName(manifest.fileName)) return std::nullopt;
    if (UploadQueueNaming::manifestFileName(manifest.fileName) != ownName) return std::nullopt;
    return manifest;
  } catch (const kvz::JsonDecodeError&) {
    return std::nullopt;
  }
}

UploadLedger readLedger(const fs::path& dir) {
  const auto bytes = readFile(dir / UploadQueueNaming::kLedgerFileName);
  if (!bytes) return {};
  try {
    return UploadLedger::decodeText(*bytes);
  } catch (const kvz::JsonDecodeError& e) {
    qCWarning(lcUploadStore, "ledger unreadable, reading it as empty: %s", e.what());
    return {};
  }
}

// A failed write is logged and not reported: an upload whose audio and manifest are in place still
// counts as queued.
void writeLedger(const fs::path& dir, const UploadLedger& ledger) {
  const auto result = AtomicFile::write(dir / UploadQueueNaming::kLedgerFileName, ledger.serialize());
  if (!result) qCWarning(lcUploadStore, "cannot write ledger: %s", result.error.c_str());
}

// 90 seconds become 1.5; negative, infinite or NaN input becomes 0.
double minutesOf(double seconds) {
  const double minutes = seconds / 60;
  return std::isfinite(minutes) && minutes >= 0 ? minutes : 0;
}

double secondsSince1970(kvz::Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// The system's message goes to the log; the user reads what to do about it.
std::string copyFailure(const std::error_code& error, const fs::path& target) {
  qCWarning(lcUploadStore, "cannot copy the recording to %s: %s", target.string().c_str(), error.message().c_str());
  return std::string(UploadStore::kCopyFailedMessage);
}

}  // namespace

// Returns the path even when creation fails; the caller's own file operations then fail and report
// it.
fs::path UploadStore::directory() {
  const fs::path dir = AppPaths::dataRoot() / "uploads";
  try {
    AppPaths::makePrivateDirectories(dir);
  } catch (const fs::filesystem_error& e) {
    qCWarning(lcUploadStore, "cannot create upload folder: %s", e.what());
  }
  return dir;
}

UploadStore::EnqueueResult UploadStore::enqueue(const kvz::FinishedRecording& recording,
                                                const std::optional<std::string>& userId,
                                                kvz::MeetingType meetingType,
                                                const std::optional<std::string>& context,
                                                const std::optional<std::string>& meetingMeta) {
  const std::string& localId = recording.id;
  // The id becomes part of a file name, so it is checked before any path is built.
  if (!UploadQueueNaming::isSafeLocalId(localId)) {
    qCWarning(lcUploadStore, "refusing to enqueue a recording whose id is not a plain file name");
    return EnqueueResult::failed(std::string(kSaveFailedMessage));
  }
  const fs::path dir = directory();
  const std::string fileName = UploadQueueNaming::fileName(localId);
  const std::string manifestName = UploadQueueNaming::manifestFileName(fileName);

  UploadLedger current;
  {
    // Held for the read alone: the copy below can be long, and updateLedger() at the end takes the
    // same lock on this thread.
    LedgerLock lock(dir);
    current = readLedger(dir);
  }
  if (const auto block = current.check(localId)) {
    qCInfo(lcUploadStore, "skip enqueue %s: already %s", localId.c_str(), block->describe().c_str());
    return EnqueueResult::duplicate(*block);
  }

  const fs::path audio = dir / fileName;
  // Catches an upload the ledger does not know, for example after a stop between saving the
  // manifest and marking the ledger.
  if (somethingAt(audio)) {
    if (readManifest(dir, manifestName)) {
      return EnqueueResult::duplicate(UploadLedger::EnqueueBlock::alreadyQueued(fileName));
    }
    // A copy without a readable manifest is a leftover of an interrupted enqueue: start afresh.
    std::error_code ec;
    fs::remove(audio, ec);
    if (ec) return EnqueueResult::failed(copyFailure(ec, audio));
  }

  // Audio goes before the manifest because pending() deletes a manifest that has no audio.
  // Stopping in between leaves a lone copy, which pending() ignores and the next enqueue replaces.
  if (const std::error_code ec = PrivateFileCopy::copy(recording.fileURL, audio)) {
    return EnqueueResult::failed(copyFailure(ec, audio));
  }

  PendingUploadManifest manifest;
  manifest.fileName = fileName;
  manifest.durationMin = minutesOf(recording.duration);
  manifest.source = "online";
  manifest.createdAt = secondsSince1970(recording.startedAt);
  manifest.meetingType = std::string(kvz::rawValue(meetingType));
  manifest.userId = userId;
  manifest.uploadDone = false;
  manifest.capturedMin = manifest.durationMin;
  manifest.context = context;
  manifest.meetingMeta = meetingMeta;
  // Without a manifest the copy would never be listed, so it is removed again.
  if (!save(manifest)) {
    std::error_code ignored;
    fs::remove(audio, ignored);
    return EnqueueResult::failed(std::string(kSaveFailedMessage));
  }

  // Marked last, so the ledger does not block a retry of an enqueue that failed earlier.
  updateLedger([&](UploadLedger& ledger) { ledger.markQueued(localId, fileName); });
  qCInfo(lcUploadStore, "queued %s (%fs, recovered=%s)", fileName.c_str(), recording.duration,
         recording.recovered ? "true" : "false");
  return EnqueueResult::queued(std::move(manifest));
}

// Lists uploads oldest first. It also tidies up: a manifest whose audio is gone is deleted on the
// way.
std::vector<PendingUploadManifest> UploadStore::pending() {
  const fs::path dir = directory();
  std::vector<PendingUploadManifest> kept;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return kept;
  // The error_code form of increment avoids an exception; a failure midway returns what was found
  // so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (it->path().extension() != ".json" || name == UploadQueueNaming::kLedgerFileName) continue;
    auto manifest = readManifest(dir, name);
    // Unreadable manifests are skipped but stay on disk.
    if (!manifest) continue;
    if (isRegularFile(dir / manifest->fileName)) {
      kept.push_back(std::move(*manifest));
    } else {
      std::error_code ignored;
      fs::remove(dir / name, ignored);
    }
  }
  // Stable, so items with equal start times keep the order in which the folder listed them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return kept;
}

std::optional<PendingUploadManifest> UploadStore::manifest(std::string_view fileName) {
  if (!isPendingName(fileName)) return std::nullopt;
  return readManifest(directory(), UploadQueueNaming::manifestFileName(fileName));
}

std::optional<fs::path> UploadStore::audioFile(std::string_view fileName) {
  if (!isPendingName(fileName)) return std::nullopt;
  fs::path path = directory() / fs::path(std::string(fileName));
  if (!isRegularFile(path)) return std::nullopt;
  return path;
}

// Serves new and changed manifests alike. False covers a name that is not a pending upload, a
// manifest that cannot be encoded and a failed write.
bool UploadStore::save(const PendingUploadManifest& manifest) {
  if (!isPendingName(manifest.fileName)) return false;
  std::string bytes;
  try {
    bytes = manifest.serialize();
  } catch (const kvz::JsonEncodeError&) {
    return false;
  }
  return bool(AtomicFile::write(directory() / UploadQueueNaming::manifestFileName(manifest.fileName), bytes));
}

void UploadStore::remove(std::string_view fileName) {
  if (!isPendingName(fileName)) {
    qCWarning(lcUploadStore, "not removing \"%.*s\": not a pending upload name", int(fileName.size()), fileName.data());
    return;
  }
  const fs::path dir = directory();
  std::error_code ignored;
  // Audio first: if only this step happens, pending() later clears the orphaned manifest. Files
  // already missing are no error, and the ledger stays as it is.
  fs::remove(dir / std::string(fileName), ignored);
  fs::remove(dir / UploadQueueNaming::manifestFileName(fileName), ignored);
}

UploadLedger UploadStore::ledger() {
  const fs::path dir = directory();
  LedgerLock lock(dir);
  return readLedger(dir);
}

UploadLedger UploadStore::markAdmitted(std::string_view localId, std::string_view recordingId) {
  return updateLedger([&](UploadLedger& ledger) { ledger.markAdmitted(localId, recordingId); });
}

// Changes the ledger alone; the audio and manifest are left to remove().
UploadLedger UploadStore::forget(std::string_view localId) {
  return updateLedger([&](UploadLedger& ledger) { ledger.forget(localId); });
}

// Reading, changing and writing happen under one lock, so two processes marking different
// recordings do not overwrite each other's entry. The callback runs with the lock held and must
// not call ledger(), markAdmitted() or forget().
UploadLedger UploadStore::updateLedger(const std::function<void(UploadLedger&)>& change) {
  const fs::path dir = directory();
  LedgerLock lock(dir);
  UploadLedger ledger = readLedger(dir);
  change(ledger);
  writeLedger(dir, ledger);
  return ledger;
}

}  // namespace welm
