#pragma once
// A failure of the AAC file layer: which step failed on which file, with FFmpeg's error code.
#include <stdexcept>
#include <string>

namespace welm {

class AudioFileError : public std::runtime_error {
 public:
  enum class Kind { failed, endOfFile };

  // `code` is FFmpeg's (negative) error code, or 0 when the failure is ours.
  AudioFileError(const std::string& step, const std::string& file, int code, Kind kind = Kind::failed);

  int code() const { return code_; }
  // The file's audio ended before the length its container states.
  bool isEndOfFile() const { return kind_ == Kind::endOfFile; }

  // FFmpeg's text for an error code.
  static std::string describe(int code);

 private:
  int code_;
  Kind kind_;
};

}  // namespace welm
