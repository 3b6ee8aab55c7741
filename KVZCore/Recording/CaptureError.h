#pragma once
// The recording engine's one error type. Each case carries its details, a fixed Korean sentence
// the app shows (flash message, engine warning) and a technical text for logs and developer modes.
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

  // The user-facing Korean sentence; never empty. It names no operation, path or status code.
  const std::string& errorDescription() const { return description_; }
  // The technical text with the operation, detail and status, for logs and developer modes.
  const std::string& technicalDescription() const { return technical_; }
  const char* what() const noexcept override { return technical_.c_str(); }

  friend bool operator==(const CaptureError& a, const CaptureError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.status_ == b.status_;
  }

 private:
  CaptureError(Kind kind, std::string detail, std::int32_t status);

  Kind kind_;
  std::string detail_;
  std::int32_t status_;
  std::string description_;
  std::string technical_;
};

// The Korean sentence a user sees for an error of the recording engine or its store: the
// description of a CaptureError, else a general sentence (the technical text goes to the log).
std::string captureUserText(const std::exception& error);

}  // namespace kvz
