#pragma once
// Files the app owns are replaced whole: write a temporary file in the same folder, fsync it,
// rename it over the target, fsync the folder. A reader, also after a crash or power loss, finds
// either the old complete file or the new complete file.
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace welm {

class AtomicFile {
 public:
  struct Result {
    bool ok = true;
    std::string error;  // which step failed and why, for the log
    explicit operator bool() const { return ok; }
  };

  // Replaces `target` with `bytes` (mode `mode`, 0600 by default). The temporary file is
  // `tempName` in the same folder when given, else a unique hidden name that never ends in
  // ".json". On failure the target is untouched and the temporary file is removed.
  // Thread-safe for distinct targets; writes to one target must not overlap.
  static Result write(const std::filesystem::path& target, std::string_view bytes,
                      const std::string& tempName = {}, mode_t mode = 0600);
};

}  // namespace welm
