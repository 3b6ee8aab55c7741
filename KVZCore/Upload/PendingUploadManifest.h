#pragma once
// One pending upload as stored beside its audio copy ("pending-<id>.m4a.json").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Wire/JsonCodec.h"

namespace kvz {

struct PendingUploadManifest {
  std::string fileName;                   // the audio file's name in the upload folder
  double durationMin = 0;                 // never negative
  std::string source;                     // raw value of the recording source; this client stores "online"
  double createdAt = 0;                   // start time, seconds since 1970
  std::optional<std::string> meetingType; // raw value of the meeting type
  std::optional<std::string> userId;      // owner; absent means nobody
  std::optional<std::string> recordingId; // the backend's id once created there
  bool uploadDone = false;                // audio stored with the backend's storage
  std::optional<double> capturedMin;
  std::optional<std::int64_t> lostSegments;
  std::optional<std::string> lastFailure; // code of the last failed attempt
  std::optional<std::string> context;
  std::optional<std::string> meetingMeta; // opaque JSON text sent with the create call

  // Strict: a missing required key or any value of the wrong JSON type throws JsonDecodeError;
  // null reads as absent; "uploadDone" absent or null reads false; unknown keys are ignored.
  static PendingUploadManifest decode(const Json& value);
  static PendingUploadManifest decodeText(std::string_view bytes);

  // Optionals only when set, "uploadDone" always. Throws JsonEncodeError for a non-finite number.
  Json encode() const;
  std::string serialize() const;

  // All thirteen fields; texts by canonical equivalence, numbers numerically.
  friend bool operator==(const PendingUploadManifest& a, const PendingUploadManifest& b);
};

}  // namespace kvz
