/*
 * Builds the recording engine's errors and their two texts. Each factory hands its kind and
 * details to the private constructor, which composes the Korean sentence and the log text once and
 * stores them, so the accessors and what() return finished strings. captureUserText chooses the
 * sentence by the exception's dynamic type.
 */
#include "KVZCore/Recording/CaptureError.h"

#include <utility>

namespace kvz {

namespace {

// fourCharCode falls back to the decimal, so equal strings mean there is no code worth quoting:
// -50 gives "(status -50)", 2003329396 (0x77686174) gives "(status 2003329396 'what')".
std::string statusText(std::int32_t status) {
  const std::string decimal = std::to_string(status);
  const std::string code = fourCharCode(status);
  return code == decimal ? "(status " + decimal + ")" : "(status " + decimal + " '" + code + "')";
}

std::string describe(CaptureError::Kind kind) {
  using Kind = CaptureError::Kind;
  // With no default label, compilers that check enum switches can report a Kind added without a
  // sentence. The return below the switch covers values outside the enumerators.
  switch (kind) {
    case Kind::coreAudio:
      return "사운드 서버에서 오디오를 열지 못했습니다. 소리 설정에서 입력과 출력 장치를 확인한 뒤 다시 해 주세요.";
    case Kind::systemAudioPermissionDenied:
      return "컴퓨터 소리를 녹음할 수 없습니다. 소리 설정에서 기본 출력 장치를 확인해 주세요.";
    case Kind::formatUnavailable:
      return "오디오 포맷을 만들 수 없습니다. 사운드 서버가 실행 중이고 마이크가 연결돼 있는지 확인해 주세요.";
    case Kind::segmentMissing:
      return "녹음 조각 파일이 없어서 녹음을 이어 붙일 수 없습니다.";
    case Kind::microphonePermissionDenied:
      return "마이크를 쓸 수 없습니다. 소리 설정에서 마이크가 꺼져 있지 않은지 확인해 주세요.";
    case Kind::noOutputDevice:
      return "기본 출력 장치를 찾을 수 없습니다.";
    case Kind::notRecording:
      return "녹음 중이 아닙니다.";
    case Kind::nothingRecorded:
      return "녹음된 오디오가 없습니다.";
  }
  return "녹음된 오디오가 없습니다.";
}

std::string technical(CaptureError::Kind kind, const std::string& detail, std::int32_t status) {
  using Kind = CaptureError::Kind;
  switch (kind) {
    case Kind::coreAudio: return detail + " failed " + statusText(status);
    case Kind::systemAudioPermissionDenied: return "system audio refused " + statusText(status);
    case Kind::formatUnavailable: return "audio format unavailable: " + detail;
    case Kind::segmentMissing: return "segment file missing: " + detail;
    case Kind::microphonePermissionDenied: return "microphone access refused";
    case Kind::noOutputDevice: return "no default output device";
    case Kind::notRecording: return "not recording";
    case Kind::nothingRecorded: return "nothing recorded";
  }
  return "nothing recorded";
}

}  // namespace

std::string fourCharCode(std::int32_t status) {
  const auto bits = static_cast<std::uint32_t>(status);
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>((bits >> shift) & 0xFF);
    // One unprintable byte discards the whole code, including characters already collected:
    // 0x77686100 fails at its last byte and comes back as decimal.
    if (byte < 0x20 || byte > 0x7E) return std::to_string(status);
    code.push_back(static_cast<char>(byte));
  }
  return code;
}

// Members are initialized in the order the class declares them. technical_ has to stay last: it
// reads detail_, because the parameter has already been moved from, and status_.
CaptureError::CaptureError(Kind kind, std::string detail, std::int32_t status)
    : kind_(kind),
      detail_(std::move(detail)),
      status_(status),
      description_(describe(kind_)),
      technical_(technical(kind_, detail_, status_)) {}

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

std::string captureUserText(const std::exception& error) {
  // The pointer form of dynamic_cast yields null for other exception types instead of throwing,
  // which leads to the general sentence.
  if (const auto* capture = dynamic_cast<const CaptureError*>(&error)) return capture->errorDescription();
  return "녹음 파일을 다루다가 문제가 생겼습니다. 잠시 뒤에 다시 해 주세요.";
}

}  // namespace kvz
