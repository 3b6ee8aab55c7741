#pragma once
// The stored ids of recordings whose note watch has not ended, in the user defaults under
// "kvz.mac.pendingNoteWatches". The core's rules decide what to write; this reads and writes.
//
// QSettings reads an empty list back as no value and a one-id list as a plain string, so both
// count as lists; any other stored value reads as empty, with a log line.
//
// Threads: any thread that may use the defaults file; no state of its own.
#include <string>
#include <vector>

#include "Platform/UserDefaults.h"

namespace welm {

class StoredNoteWatches {
 public:
  explicit StoredNoteWatches(UserDefaults defaults) : defaults_(std::move(defaults)) {}

  std::vector<std::string> ids() const;
  // Appends the id unless it is stored already (then nothing is written).
  void add(const std::string& recordingId) const;
  // Drops every entry equal to the id and writes the list back.
  void remove(const std::string& recordingId) const;

 private:
  void write(const std::vector<std::string>& ids) const;

  UserDefaults defaults_;
};

}  // namespace welm
