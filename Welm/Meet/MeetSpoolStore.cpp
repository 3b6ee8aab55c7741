/*
 * Hands out new files to append to, reads the folder back as calls, and keeps it small by deleting
 * and joining files. match runs the whole path: prune, which ends in fold, then readTexts, the
 * parser, the matcher and the payload builder. The start second in a file's name drives order, age
 * and hour grouping. These steps share one process-wide lock; openWriter takes none and relies on
 * exclusive creation.
 */
#include "Meet/MeetSpoolStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>

#include "Platform/CLIArguments.h"
#include "KVZCore/Meet/MeetCallMatcher.h"
#include "KVZCore/Meet/MeetSpool.h"
#include "KVZCore/Meet/MeetSpoolSummary.h"
#include "KVZCore/Meet/MeetingMetaPayload.h"
#include "KVZCore/Text/WholeNumberText.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcSpool, "co.quorvanelab.kvz.MeetSpool")

double secondsSince1970(kvz::Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Uses lstat, so a symbolic link is refused even when it points to a regular file.
bool isRegularFile(const std::filesystem::path& path, struct stat* out = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (out != nullptr) *out = st;
  return true;
}

// The whole file, or nothing when it cannot be read or is larger than `limit`.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::int64_t limit) {
  // Non-blocking, so that a pipe put in a file's place since the listing cannot hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Counted while reading because the file can grow after its size was taken. At most one 64 KiB
    // buffer beyond `limit` is held before giving up; a file of exactly `limit` bytes passes.
    if (static_cast<std::int64_t>(bytes.size()) > limit) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return bytes;
}

// The start second a file's name gives: the whole name ("1800000000") or the part before the first
// "-" ("1800000000-4242").
std::optional<double> startSecondOfName(const std::string& stem) {
  // Without a "-", find gives npos and substr keeps the whole stem. "1800000000-folded" and
  // "1800000000-4242-1" both give 1800000000.
  return cli::parseDouble(stem.substr(0, stem.find('-')));
}

double modifiedSeconds(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// The reader, the pruner and the folder of one process take turns: a fold deletes what a read
// is about to open.
std::recursive_mutex& spoolLock() {
  // Recursive because match holds it while calling prune and readTexts, and prune while calling
  // fold, which lock it again; a plain mutex would deadlock on the same thread.
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

std::filesystem::path MeetSpoolStore::defaultDirectory() { return AppPaths::dataRoot() / "meet"; }

MeetSpoolStore::MeetSpoolStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

bool MeetSpoolStore::ensureDirectory() const {
  try {
    AppPaths::makePrivateDirectories(directory_);
    return true;
  } catch (const std::filesystem::filesystem_error& error) {
    qCCritical(lcSpool, "cannot make the spool folder: %s", error.what());
    return false;
  }
}

std::vector<std::filesystem::path> MeetSpoolStore::spoolFiles() const {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".jsonl" || !isRegularFile(path)) continue;
    files.push_back(path);
  }
  // Text order equals time order while the start seconds have the same number of digits. Within
  // one second it is not numeric: "1800000000-10.jsonl" sorts before "1800000000-9.jsonl".
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

std::unique_ptr<MeetSpoolWriter> MeetSpoolStore::openWriter(kvz::Date startedAt, MeetSpoolWriter::WriteCall write) const {
  if (!ensureDirectory()) return nullptr;
  const std::string stem =
      kvz::text::wholeNumberText(std::trunc(secondsSince1970(startedAt))) + "-" + std::to_string(::getpid());
  // A name is taken only by a file left from a run with the same second and process id (a clock
  // set back, or the test's second writer in one process).
  for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
    const std::string name = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".jsonl";
    auto writer = MeetSpoolWriter::create(directory_ / name, write);
    // A taken name is the one failure worth another attempt: "1800000000-4242.jsonl" is followed
    // by "1800000000-4242-1.jsonl". create leaves errno set for this test, so nothing that could
    // change it may come between the two.
    if (writer || errno != EEXIST) return writer;
  }
  qCCritical(lcSpool, "every spool file name for %s is taken", stem.c_str());
  return nullptr;
}

std::vector<std::string> MeetSpoolStore::readTexts() const {
  const std::lock_guard lock(spoolLock());
  const auto files = spoolFiles();
  std::vector<std::string> newestFirst;
  std::int64_t total = 0;
  std::size_t skippedForBudget = 0;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    struct stat st {};
    if (!isRegularFile(*it, &st)) continue;
    if (st.st_size > maxFileBytes) {
      qCWarning(lcSpool, "skipping the oversized spool file %s", it->filename().c_str());
      continue;
    }
    // Skipping goes on instead of stopping, so a smaller, older file can still fit. With two 15
    // MiB files read, a third of 15 MiB would reach 45 and is passed over, while one of 2 MiB
    // lands exactly on the 32 MiB limit and is taken.
    if (total + st.st_size > maxReadBytes) {
      ++skippedForBudget;
      continue;
    }
    // A writer may still be appending; the cap holds for what is read, not only what was listed.
    auto text = readSmallFile(*it, std::min(maxFileBytes, maxReadBytes - total));
    if (!text) {
      qCWarning(lcSpool, "skipping the unreadable spool file %s", it->filename().c_str());
      continue;
    }
    total += static_cast<std::int64_t>(text->size());
    newestFirst.push_back(std::move(*text));
  }
  if (skippedForBudget > 0) {
    qCWarning(lcSpool, "read limit reached; skipped %zu older spool file(s)", skippedForBudget);
  }
  return {std::make_move_iterator(newestFirst.rbegin()), std::make_move_iterator(newestFirst.rend())};
}

std::vector<kvz::MeetCall> MeetSpoolStore::readCalls() const { return kvz::MeetSpool::parse(readTexts()); }

void MeetSpoolStore::prune(kvz::Date now) const {
  const std::lock_guard lock(spoolLock());
  // With now at 1800259300 the cutoff is 1800000100: a file stamped 1800000000 goes, one stamped
  // 1800000100 stays, as the comparison below is strict.
  const double cutoff = secondsSince1970(now) - pruneAgeSeconds;
  for (const auto& file : spoolFiles()) {
    double stamp = 0;
    const auto fromName = startSecondOfName(file.stem().string());
    if (fromName && *fromName > 0) {
      stamp = *fromName;
    } else if (struct stat st {}; ::lstat(file.c_str(), &st) == 0) {
      stamp = modifiedSeconds(st);
    }
    if (!(stamp < cutoff)) continue;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    qCInfo(lcSpool, "pruned old meet spool %s", file.filename().c_str());
  }
  // Folding comes after deletion: an expired file joined first would take on its group's newest
  // stamp and outlive its own limit.
  fold(now);
}

void MeetSpoolStore::fold(kvz::Date now) const {
  const std::lock_guard lock(spoolLock());
  const double nowSeconds = secondsSince1970(now);
  struct Part {
    std::filesystem::path path;
    double stamp = 0;
  };
  std::map<double, std::vector<Part>> hours;
  for (const auto& file : spoolFiles()) {
    const auto stamp = startSecondOfName(file.stem().string());
    struct stat st {};
    if (!stamp || *stamp <= 0 || *stamp > nowSeconds - foldAfterSeconds) continue;
    // A folded file is ours alone and new from its fold: it joins its hour's next fold at once.
    const bool folded = file.stem().string().ends_with("-folded");
    if (!isRegularFile(file, &st) || (!folded && modifiedSeconds(st) > nowSeconds - foldIdleSeconds)) continue;
    // 1800000000 / 3600 is 500000, so stamps from 1800000000 up to, but not including, 1800003600
    // share a key. spoolFiles is sorted, so each group keeps name order.
    hours[std::floor(*stamp / 3600)].push_back({file, *stamp});
  }
  for (const auto& [hour, parts] : hours) {
    // A single file gains nothing from folding; without this test an already folded hour would be
    // rewritten on each pass.
    if (parts.size() < 2) continue;
    std::string joined;
    bool whole = true;
    double newest = 0;
    for (const Part& part : parts) {
      auto text = readSmallFile(part.path, maxFileBytes);
      // The extra 1 leaves room for the line feed that may be added below, so the result never
      // passes the size readTexts accepts. Parts of 10 MiB and 8 MiB would exceed 17, and the
      // whole group is left alone.
      if (!text || static_cast<std::int64_t>(joined.size() + text->size()) + 1 > maxFileBytes) {
        whole = false;
        break;
      }
      // A cut-off last line stays one bad line instead of spoiling the next part's first.
      if (!text->empty() && text->back() != '\n') text->push_back('\n');
      joined += *text;
      newest = std::max(newest, part.stamp);
    }
    if (!whole) {
      qCWarning(lcSpool, "not folding the %zu spool files of hour %s: too large or unreadable", parts.size(),
                kvz::text::wholeNumberText(hour).c_str());
      continue;
    }
    // The newest stamp decides when the joined file is pruned, so no part's lines go early:
    // 1800000000 and 1800001200 become "1800001200-folded.jsonl".
    const auto target = directory_ / (kvz::text::wholeNumberText(newest) + "-folded.jsonl");
    // The temporary name does not end in ".jsonl", so no reader takes it for a spool file.
    const auto written = AtomicFile::write(target, joined, ".folding.tmp", 0600);
    if (!written) {
      qCWarning(lcSpool, "could not fold the spool files of hour %s: %s", kvz::text::wholeNumberText(hour).c_str(),
                written.error.c_str());
      continue;
    }
    for (const Part& part : parts) {
      // Folding again can yield the same name: "1800001200-folded.jsonl" plus a late part of
      // 1800000900 still has 1800001200 as newest. Removing that path would delete the file just
      // written.
      if (part.path == target) continue;
      std::error_code ignored;
      std::filesystem::remove(part.path, ignored);
    }
    qCInfo(lcSpool, "folded %zu meet spool files into %s", parts.size(), target.filename().c_str());
  }
}

void MeetSpoolStore::deleteAll() const {
  const std::lock_guard lock(spoolLock());
  for (const auto& file : spoolFiles()) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
}

std::optional<MeetSpoolStore::Match> MeetSpoolStore::match(double recordingStartSeconds, double recordingEndSeconds,
                                                           bool enabled, kvz::Date now) const {
  if (!enabled) return std::nullopt;
  const std::lock_guard lock(spoolLock());
  prune(now);
  const auto calls = readCalls();
  if (calls.empty()) return std::nullopt;
  const double startMs = recordingStartSeconds * 1000;
  const double endMs = recordingEndSeconds * 1000;
  const auto call = kvz::MeetCallMatcher::match(calls, startMs, endMs);
  // Each step hands on nothing when the one before gave nothing, so no match, a call without a
  // payload and a payload without text all end in the same return below.
  const auto payload = call ? kvz::MeetingMetaPayload::make(*call, startMs) : std::nullopt;
  const auto text = payload ? payload->jsonString() : std::nullopt;
  if (!text) {
    qCInfo(lcSpool, "no Meet call matches this recording (%zu known)", calls.size());
    return std::nullopt;
  }
  qCInfo(lcSpool, "matched Meet call %s: %zu participant(s), %zu interval(s)",
         kvz::MeetSpoolSummary::escaped(call->callId).c_str(), payload->participants.size(),
         payload->speakerTimeline.size());
  return Match{*text, *call};
}

}  // namespace welm
