#pragma once
// The on-disk store of recording sessions: one folder per session holding the segment files,
// "manifest.json" and the joined "recording.m4a". It keeps no state: everything it knows it
// reads from the disk on each call, and every operation may run on any thread (folder scans and
// joins belong on a worker, never on the UI thread).
//
// Ids and names read from disk never reach a path unchecked: a session id must be one plain path
// component equal to its folder's name, and segment and final files must have their expected
// names. A session being recorded holds a SessionLock on its folder; recovery skips such folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "KVZCore/Recording/FinishedRecording.h"
#include "KVZCore/Recording/RecordingManifest.h"

namespace welm {

class RecordingStore {
 public:
  // A file of the store could not be written; the message names the file and the failed step.
  class WriteError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // A session id or a file name that is not what the store expects, or a session that is being
  // recorded; nothing was touched.
  class RefusedError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  struct Session {
    std::filesystem::path directory;
    kvz::RecordingManifest manifest;
  };

  static constexpr const char* kManifestTempName = "manifest.json.tmp";

  // AppPaths::dataRoot() / "recordings"; not created here.
  static std::filesystem::path rootDirectory();

  // root / id. With `create`, makes it and its missing parents (0700). Throws RefusedError for an
  // id that is not one plain path component, std::filesystem::filesystem_error when creating fails.
  static std::filesystem::path sessionDirectory(const std::string& sessionID, bool create);

  // Every readable session under the root, newest start first. Skips, without failing, anything
  // that is not a real folder, has no readable manifest, or whose manifest id is not its name.
  static std::vector<Session> allSessions();

  // The sessions of allSessions() that need recovery and that nobody is recording (their folder
  // can be locked), newest first.
  static std::vector<Session> unfinishedSessions();

  // Joins the closed segments of an interrupted session into "recording.m4a" and marks its
  // manifest finished. Holds the session's lock meanwhile. Throws RefusedError (bad id or
  // segment name, or the session is being recorded), kvz::CaptureError (nothing to join, or a
  // segment missing), or the join's or manifest write's error; the manifest is then unchanged.
  // A requested `cancel` stops the join (SegmentJoiner::Cancelled) and leaves the session as it was.
  static kvz::FinishedRecording recover(const Session& session, int bitRatePerChannel, std::stop_token cancel = {});

  // Deletes the session's folder; never throws, only logs. Refuses (and logs) an id that is not
  // one plain path component; an id without a folder does nothing and logs nothing.
  static void release(const std::string& sessionID);

  // The newest finished "recording.m4a" that exists.
  static std::optional<std::filesystem::path> latestFinalFile();

  // Replaces "manifest.json" in `sessionDirectory` so that a reader, also after a crash or power
  // loss, finds the previous complete file or the new one. The only writer of that file. Throws
  // kvz::JsonEncodeError (the manifest holds a non-finite number; nothing is written) or
  // WriteError; either way the previous manifest stays intact. Writes into one session folder
  // must not overlap.
  static void writeManifest(const kvz::RecordingManifest& manifest, const std::filesystem::path& sessionDirectory);
};

}  // namespace welm
