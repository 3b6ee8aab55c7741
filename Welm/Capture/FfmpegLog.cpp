/*
 * Routes FFmpeg's process-wide log callback into a Qt logging category, one trimmed line per
 * message.
 */
#include "Capture/FfmpegLog.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include <QLoggingCategory>

extern "C" {
#include <libavutil/log.h>
}

namespace welm::ffmpeg {

namespace {

Q_LOGGING_CATEGORY(lcFfmpeg, "co.quorvanelab.kvz.FFmpeg")

void forward(void* context, int level, const char* format, va_list arguments) {
  // FFmpeg's level numbers fall as severity rises (error 16, warning 24, info 32), so a larger
  // number is less important.
  if (level > AV_LOG_WARNING) return;
  char line[1024];
  int printPrefix = 1;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
  std::size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  if (length == 0) return;
  if (level <= AV_LOG_ERROR) {
    qCWarning(lcFfmpeg, "%s", line);
  } else {
    qCInfo(lcFfmpeg, "%s", line);
  }
}

}  // namespace

void routeLogOnce() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(forward); });
}

}  // namespace welm::ffmpeg
