#pragma once
// The hand-over of one finished recording from the recording engine to the upload queue; built
// when a capture stops and when an interrupted session is recovered.
#include <filesystem>
#include <string>

#include "KVZCore/Text/Date.h"

namespace kvz {

struct FinishedRecording {
  std::string id;                   // the session id; the upload queue's local id
  std::filesystem::path fileURL;    // the joined recording file
  double duration = 0;              // seconds
  Date startedAt{};
  bool recovered = false;
  double micSilenceSeconds = 0;
  double systemSilenceSeconds = 0;

  // All seven fields; the id by canonical equivalence, the numbers numerically (NaN never equal).
  friend bool operator==(const FinishedRecording& a, const FinishedRecording& b);
};

}  // namespace kvz
