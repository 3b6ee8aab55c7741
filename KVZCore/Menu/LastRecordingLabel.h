#pragma once
// The label of the popover's row that reveals the last recording.
#include <optional>
#include <string>

namespace kvz {

// Without a file on disk: "저장된 녹음 파일 없음" (an uploaded recording's file is gone). With one
// made or recovered in this run (its duration in seconds): "녹음 파일 열기 (M분 S초)", the seconds
// truncated and minutes not folded into hours; with only the file: "녹음 파일 열기". NaN and
// negative durations read as 0, huge ones are capped.
std::string lastRecordingLabel(std::optional<double> lastRecordingDuration, bool hasLastRecordingFile);

}  // namespace kvz
