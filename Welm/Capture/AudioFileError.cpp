/*
 * Joins the failed step, the file and FFmpeg's wording of the code into the exception's text once,
 * at construction.
 */
#include "Capture/AudioFileError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace welm {

namespace {
std::string message(const std::string& step, const std::string& file, int code) {
  std::string text = step + " (" + file + ")";
  if (code != 0) text += ": " + AudioFileError::describe(code);
  return text;
}
}  // namespace

AudioFileError::AudioFileError(const std::string& step, const std::string& file, int code, Kind kind)
    : std::runtime_error(message(step, file, code)), code_(code), kind_(kind) {}

std::string AudioFileError::describe(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  // An unknown code still gets a generic text in the buffer, so the result is not checked.
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

}  // namespace welm
