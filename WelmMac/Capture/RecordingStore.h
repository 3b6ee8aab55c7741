#pragma once
// The on-disk store of recording sessions: one folder per session holding the segment files,
// "manifest.json" and the joined "recording.m4a".
#include <filesystem>
#include <stdexcept>
#include <string>

#include "RecordingManifest.h"

namespace welm {

class RecordingStore {
 public:
  // A file of the store could not be written; the message names the file and the failed step.
  class WriteError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  static constexpr const char* kManifestTempName = "manifest.json.tmp";

  // Replaces "manifest.json" in `sessionDirectory` so that a reader, also after a crash or power
  // loss, finds the previous complete file or the new one. The only writer of that file. Throws
  // kvz::JsonEncodeError (the manifest holds a non-finite number; nothing is written) or
  // WriteError; either way the previous manifest stays intact. Writes into one session folder
  // must not overlap.
  static void writeManifest(const kvz::RecordingManifest& manifest, const std::filesystem::path& sessionDirectory);
};

}  // namespace welm
