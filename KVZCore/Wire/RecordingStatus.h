#pragma once
// A recording's state on the backend, as reported by the recording-status request.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

// Case names are the raw values the backend uses.
enum class RecordingStatus { uploading, processing, done, failed, cancelled };

template <>
struct WireEnumCases<RecordingStatus> {
  static constexpr std::array<std::pair<RecordingStatus, std::string_view>, 5> cases{{
      {RecordingStatus::uploading, "uploading"},
      {RecordingStatus::processing, "processing"},
      {RecordingStatus::done, "done"},
      {RecordingStatus::failed, "failed"},
      {RecordingStatus::cancelled, "cancelled"},
  }};
};

}  // namespace kvz
