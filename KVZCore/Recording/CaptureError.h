#pragma once
// The recording engine's one error type. Each case carries its details and a fixed Korean
// description that the app shows as it is (flash message, engine warning, developer modes).
#include <cstdint>
#include <exception>
#include <string>

namespace kvz {

// A sound-server status as four characters when all of its bytes (most significant first) are
// printable ASCII, else its signed decimal.
std::string fourCharCode(std::int32_t status);

class CaptureError : public std::exception {
 public:
  enum class Kind {
    coreAudio,
    systemAudioPermissionDenied,
    formatUnavailable,
    segmentMissing,
    microphonePermissionDenied,
    noOutputDevice,
    notRecording,
    nothingRecorded,
  };

  static CaptureError coreAudio(std::string operation, std::int32_t status);
  static CaptureError systemAudioPermissionDenied(std::int32_t status);
  static CaptureError formatUnavailable(std::string detail);
  static CaptureError segmentMissing(std::string fileName);
  static CaptureError microphonePermissionDenied();
  static CaptureError noOutputDevice();
  static CaptureError notRecording();
  static CaptureError nothingRecorded();

  Kind kind() const { return kind_; }
  // The operation name (coreAudio), the detail (formatUnavailable) or the file name
  // (segmentMissing); empty for the other cases.
  const std::string& detail() const { return detail_; }
  // The status of coreAudio and systemAudioPermissionDenied; 0 for the other cases.
  std::int32_t status() const { return status_; }

  // The user-facing Korean text; never empty.
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const CaptureError& a, const CaptureError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.status_ == b.status_;
  }

 private:
  CaptureError(Kind kind, std::string detail, std::int32_t status);

  Kind kind_;
  std::string detail_;
  std::int32_t status_;
  std::string description_;
};

}  // namespace kvz
