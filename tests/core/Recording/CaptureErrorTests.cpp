/*
 * Checks the two texts a CaptureError carries, a Korean sentence for users and an English line
 * with the details for the log, and the four-character reading of status codes that the log line
 * uses. The table of errors builds each one through its named factory and compares the texts
 * character for character, so rewording a message means changing its row as well. The last two
 * tests cover how errors travel: some other exception is turned into a general sentence, and a
 * thrown CaptureError is recovered from a std::exception reference.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "KVZCore/Recording/CaptureError.h"

using kvz::CaptureError;

namespace {

// A status is read as four bytes, highest first, and shown as text only when all four lie in 0x20
// to 0x7E. One byte outside that range turns the whole value into its signed decimal: 0x6E6F7065
// gives "nope", while 0x6E6F70FF gives 1852797183.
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

TEST(CaptureError, UsersReadAKoreanSentenceAndTheLogTheDetails) {
  struct Case {
    CaptureError error;
    const char* user;
    const char* technical;
  };
  // The quoted form joins the decimal only when the status is printable: 5 and -50 stand alone,
  // 0x6E6F7065 becomes 1852797029 'nope'.
  const Case cases[] = {
      {CaptureError::coreAudio("pa_stream_connect_record", 5),
       "사운드 서버에서 오디오를 열지 못했습니다. 소리 설정에서 입력과 출력 장치를 확인한 뒤 다시 해 주세요.",
       "pa_stream_connect_record failed (status 5)"},
      {CaptureError::coreAudio("AudioDeviceStart", 0x6E6F7065),
       "사운드 서버에서 오디오를 열지 못했습니다. 소리 설정에서 입력과 출력 장치를 확인한 뒤 다시 해 주세요.",
       "AudioDeviceStart failed (status 1852797029 'nope')"},
      {CaptureError::coreAudio("stream connect", -50),
       "사운드 서버에서 오디오를 열지 못했습니다. 소리 설정에서 입력과 출력 장치를 확인한 뒤 다시 해 주세요.",
       "stream connect failed (status -50)"},
      {CaptureError::systemAudioPermissionDenied(0x216F626A),
       "컴퓨터 소리를 녹음할 수 없습니다. 소리 설정에서 기본 출력 장치를 확인해 주세요.",
       "system audio refused (status 560947818 '!obj')"},
      {CaptureError::formatUnavailable("input node reports no sound server (Connection refused)"),
       "오디오 포맷을 만들 수 없습니다. 사운드 서버가 실행 중이고 마이크가 연결돼 있는지 확인해 주세요.",
       "audio format unavailable: input node reports no sound server (Connection refused)"},
      {CaptureError::segmentMissing("seg-003.m4a"), "녹음 조각 파일이 없어서 녹음을 이어 붙일 수 없습니다.",
       "segment file missing: seg-003.m4a"},
      {CaptureError::microphonePermissionDenied(),
       "마이크를 쓸 수 없습니다. 소리 설정에서 마이크가 꺼져 있지 않은지 확인해 주세요.", "microphone access refused"},
      {CaptureError::noOutputDevice(), "기본 출력 장치를 찾을 수 없습니다.", "no default output device"},
      {CaptureError::notRecording(), "녹음 중이 아닙니다.", "not recording"},
      {CaptureError::nothingRecorded(), "녹음된 오디오가 없습니다.", "nothing recorded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.technical);
    EXPECT_EQ(c.error.errorDescription(), c.user);
    EXPECT_EQ(c.error.technicalDescription(), c.technical);
    EXPECT_STREQ(c.error.what(), c.technical);
    EXPECT_EQ(kvz::captureUserText(c.error), c.user);
  }
}

TEST(CaptureError, OtherErrorsReachUsersAsAGeneralSentence) {
  const std::runtime_error disk("write /home/me/.local/share/Welm/recordings/x/seg-000.m4a: No space left on device");
  const std::string text = kvz::captureUserText(disk);
  EXPECT_EQ(text, "녹음 파일을 다루다가 문제가 생겼습니다. 잠시 뒤에 다시 해 주세요.");
}

TEST(CaptureError, CarriesItsDetailsAndIsThrownAsAnException) {
  try {
    throw CaptureError::coreAudio("create tap", -10);
  } catch (const std::exception& e) {
    // Catching by reference keeps the thrown object whole, so the cast can find the CaptureError.
    // A null result must stop the test here, because the checks below dereference it.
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
