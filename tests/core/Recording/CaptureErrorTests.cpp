#include <gtest/gtest.h>

#include "KVZCore/Recording/CaptureError.h"

using kvz::CaptureError;

namespace {

TEST(CaptureError, FourCharCodeShowsPrintableBytesElseTheDecimal) {
  struct Case {
    std::int32_t status;
    const char* expected;
  };
  const Case cases[] = {
      {0x6E6F7065, "nope"},
      {0x216F626A, "!obj"},
      {0x20202020, "    "},        // space is printable
      {0x7E7E7E7E, "~~~~"},
      {-50, "-50"},                // first byte 0xFF
      {0, "0"},
      {1, "1"},
      {0x7F6F7065, "2138009701"},  // DEL in front
      {0x1F6F7065, "527396965"},
      {0x6E6F70FF, "1852797183"},  // only the last byte is out of range
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(kvz::fourCharCode(c.status), c.expected);
  }
}

TEST(CaptureError, DescriptionsAreTheFixedTexts) {
  struct Case {
    CaptureError error;
    const char* expected;
  };
  const Case cases[] = {
      {CaptureError::coreAudio("AudioDeviceStart", 0x6E6F7065), "AudioDeviceStart failed (OSStatus 1852797029 'nope')"},
      {CaptureError::coreAudio("stream connect", -50), "stream connect failed (OSStatus -50 '-50')"},
      {CaptureError::coreAudio("x", 1), "x failed (OSStatus 1 '1')"},
      {CaptureError::systemAudioPermissionDenied(0x216F626A),
       "시스템 오디오 녹음 권한이 없습니다 (OSStatus 560947818 '!obj'). 시스템 설정 > 개인정보 보호 및 보안 > 오디오 "
       "녹음에서 Welm을 허용해 주세요."},
      {CaptureError::formatUnavailable("converter 44100 -> 48000"), "오디오 포맷을 만들 수 없습니다: converter 44100 -> 48000"},
      {CaptureError::segmentMissing("seg-003.m4a"), "세그먼트 파일이 없습니다: seg-003.m4a"},
      {CaptureError::microphonePermissionDenied(),
       "마이크 권한이 없습니다. 시스템 설정 > 개인정보 보호 및 보안 > 마이크에서 Welm을 허용해 주세요."},
      {CaptureError::noOutputDevice(), "기본 출력 장치를 찾을 수 없습니다."},
      {CaptureError::notRecording(), "녹음 중이 아닙니다."},
      {CaptureError::nothingRecorded(), "녹음된 오디오가 없습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.error.errorDescription(), c.expected);
    EXPECT_STREQ(c.error.what(), c.expected);
  }
}

TEST(CaptureError, CarriesItsDetailsAndIsThrownAsAnException) {
  try {
    throw CaptureError::coreAudio("create tap", -10);
  } catch (const std::exception& e) {
    const auto* error = dynamic_cast<const CaptureError*>(&e);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), CaptureError::Kind::coreAudio);
    EXPECT_EQ(error->detail(), "create tap");
    EXPECT_EQ(error->status(), -10);
    EXPECT_EQ(*error, CaptureError::coreAudio("create tap", -10));
    EXPECT_FALSE(*error == CaptureError::coreAudio("create tap", -11));
  }
}

}  // namespace
