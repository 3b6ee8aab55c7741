/*
 * Chooses the label by checking the file first, so a duration without a file is not shown; 3725.9
 * seconds with a file gives "62분 5초" in the brackets.
 */
#include "KVZCore/Menu/LastRecordingLabel.h"

#include <cmath>

#include "KVZCore/Menu/WholeSeconds.h"

namespace kvz {

std::string lastRecordingLabel(std::optional<double> lastRecordingDuration, bool hasLastRecordingFile) {
  if (!hasLastRecordingFile) return "저장된 녹음 파일 없음";
  if (lastRecordingDuration) {
    const std::int64_t seconds = whole_seconds::clamped(std::trunc(*lastRecordingDuration));
    return "녹음 파일 열기 (" + std::to_string(seconds / 60) + "분 " + std::to_string(seconds % 60) + "초)";
  }
  return "녹음 파일 열기";
}

}  // namespace kvz
