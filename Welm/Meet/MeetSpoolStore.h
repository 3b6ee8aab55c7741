#pragma once
// The Meet spool: the folder the browser-started native host appends to and the application reads.
// The two processes share nothing else and take no lock. Every host run creates a file of its own,
// "<start second>-<process id>.jsonl" (a further "-N" when that name is taken), with O_EXCL, and is
// its only writer: browsers start one host per message, many within one second, and a run that
// cuts back a failed append must not touch another run's lines. The application only reads every
// file, prunes and deletes; a half-written last line simply fails to parse until it is whole.
// Files named by the start second alone come from older versions and are read the same way.
// Pruning also folds the files of each past hour into one ("<newest start second>-folded.jsonl"),
// once none of them has been written to for a while, so a reader opens a few dozen files rather
// than one per message. Every operation is synchronous and may take a while on a large spool: the
// application calls them on a worker thread; within one process they never overlap (one lock).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Meet/MeetCall.h"
#include "KVZCore/Text/Date.h"
#include "Meet/MeetSpoolWriter.h"

namespace welm {

class MeetSpoolStore {
 public:
  static constexpr double pruneAgeSeconds = 259200;  // 3 days
  // The reader skips a file above this (a writer stops at 16 MiB) and reads at most
  // maxReadBytes in one pass, newest files first.
  static constexpr std::int64_t maxFileBytes = 17 * 1024 * 1024;
  static constexpr std::int64_t maxReadBytes = 32 * 1024 * 1024;
  static constexpr int maxNameAttempts = 100;
  // A file is folded once its start second lies this far back and it has not been written to for
  // foldIdleSeconds: browsers start a host per message, so no run writes for that long.
  static constexpr double foldAfterSeconds = 3600;
  static constexpr double foldIdleSeconds = 600;

  struct Match {
    std::string json;
    kvz::MeetCall call;
  };

  // AppPaths::dataRoot()/meet.
  static std::filesystem::path defaultDirectory();

  explicit MeetSpoolStore(std::filesystem::path directory = defaultDirectory());

  const std::filesystem::path& directory() const { return directory_; }

  // Creates the folder (0700, parents too); false, logged, when it cannot be made or is no folder.
  bool ensureDirectory() const;

  // The regular files ending ".jsonl", sorted by name as text; empty when the folder cannot be listed.
  std::vector<std::filesystem::path> spoolFiles() const;

  // A new file of this run for the start second of `startedAt`, opened for appending; nothing
  // when that fails. `write` stands in for ::write in tests.
  std::unique_ptr<MeetSpoolWriter> openWriter(kvz::Date startedAt, MeetSpoolWriter::WriteCall write = {}) const;

  // The texts the reader takes: the newest files first until the read cap, skipping files over the
  // file cap (both logged); returned oldest first.
  std::vector<std::string> readTexts() const;
  std::vector<kvz::MeetCall> readCalls() const;

  // Deletes files whose stamp (the name's start second, else the modification time, else 0) lies
  // more than 3 days before `now`, then folds the rest (above).
  void prune(kvz::Date now) const;
  // Joins the settled files of each past hour into one, in name order, each part ending in a line
  // feed; a group that cannot be read whole or would pass the file cap stays as it is.
  void fold(kvz::Date now) const;

  void deleteAll() const;

  // Nothing at once when not enabled; otherwise prunes, reads, matches the window (seconds since
  // 1970) and builds the payload's JSON text.
  std::optional<Match> match(double recordingStartSeconds, double recordingEndSeconds, bool enabled,
                             kvz::Date now) const;

 private:
  std::filesystem::path directory_;
};

}  // namespace welm
