#pragma once
// Reply of creating a recording: the backend's id and the storage address for the audio file.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct CreateRecordingResponse {
  std::string recordingId;
  std::string uploadUrl;  // presigned; never logged

  static constexpr auto wireFields() {
    return std::tuple{wire::field("recordingId", &CreateRecordingResponse::recordingId),
                      wire::field("uploadUrl", &CreateRecordingResponse::uploadUrl)};
  }
};

}  // namespace kvz
