#include "KVZCore/Recording/CaptureError.h"

#include <utility>

namespace kvz {

namespace {

std::string statusText(std::int32_t status) {
  return "(OSStatus " + std::to_string(status) + " '" + fourCharCode(status) + "')";
}

std::string describe(CaptureError::Kind kind, const std::string& detail, std::int32_t status) {
  using Kind = CaptureError::Kind;
  switch (kind) {
    case Kind::coreAudio:
      return detail + " failed " + statusText(status);
    case Kind::systemAudioPermissionDenied:
      return "시스템 오디오 녹음 권한이 없습니다 " + statusText(status) +
             ". 시스템 설정 > 개인정보 보호 및 보안 > 오디오 녹음에서 Welm을 허용해 주세요.";
    case Kind::formatUnavailable:
      return "오디오 포맷을 만들 수 없습니다: " + detail;
    case Kind::segmentMissing:
      return "세그먼트 파일이 없습니다: " + detail;
    case Kind::microphonePermissionDenied:
      return "마이크 권한이 없습니다. 시스템 설정 > 개인정보 보호 및 보안 > 마이크에서 Welm을 허용해 주세요.";
    case Kind::noOutputDevice:
      return "기본 출력 장치를 찾을 수 없습니다.";
    case Kind::notRecording:
      return "녹음 중이 아닙니다.";
    case Kind::nothingRecorded:
      return "녹음된 오디오가 없습니다.";
  }
  return "녹음된 오디오가 없습니다.";
}

}  // namespace

std::string fourCharCode(std::int32_t status) {
  const auto bits = static_cast<std::uint32_t>(status);
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>((bits >> shift) & 0xFF);
    if (byte < 0x20 || byte > 0x7E) return std::to_string(status);
    code.push_back(static_cast<char>(byte));
  }
  return code;
}

CaptureError::CaptureError(Kind kind, std::string detail, std::int32_t status)
    : kind_(kind), detail_(std::move(detail)), status_(status), description_(describe(kind_, detail_, status_)) {}

CaptureError CaptureError::coreAudio(std::string operation, std::int32_t status) {
  return {Kind::coreAudio, std::move(operation), status};
}
CaptureError CaptureError::systemAudioPermissionDenied(std::int32_t status) {
  return {Kind::systemAudioPermissionDenied, {}, status};
}
CaptureError CaptureError::formatUnavailable(std::string detail) { return {Kind::formatUnavailable, std::move(detail), 0}; }
CaptureError CaptureError::segmentMissing(std::string fileName) { return {Kind::segmentMissing, std::move(fileName), 0}; }
CaptureError CaptureError::microphonePermissionDenied() { return {Kind::microphonePermissionDenied, {}, 0}; }
CaptureError CaptureError::noOutputDevice() { return {Kind::noOutputDevice, {}, 0}; }
CaptureError CaptureError::notRecording() { return {Kind::notRecording, {}, 0}; }
CaptureError CaptureError::nothingRecorded() { return {Kind::nothingRecorded, {}, 0}; }

}  // namespace kvz
