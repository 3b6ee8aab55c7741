/*
 * Checks the texts for a running recording's time and for the last recording's menu item. Both
 * take seconds as a double and must cope with NaN, negative and huge values, but they differ in
 * how they treat fractions.
 */
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "KVZCore/Menu/ElapsedText.h"
#include "KVZCore/Menu/LastRecordingLabel.h"

namespace {

TEST(ElapsedText, FormatsWholeSecondsAsHoursMinutesSeconds) {
  struct Case {
    double seconds;
    const char* expected;
  };
  // Seconds are rounded, so 59.5 carries into the next minute, while 86399.4 stays at 23:59:59.
  // Hours don't wrap into days and may take three digits.
  const Case cases[] = {
      {0, "00:00:00"},          {0.49, "00:00:00"},       {59.5, "00:01:00"},
      {3725, "01:02:05"},       {86399.4, "23:59:59"},    {360000, "100:00:00"},
      {std::nan(""), "00:00:00"}, {-3, "00:00:00"},       {-0.4, "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(kvz::elapsedText(c.seconds), c.expected);
  }
}

TEST(ElapsedText, CapsHugeTimesInsteadOfOverflowing) {
  const std::string huge = kvz::elapsedText(1e300);
  EXPECT_EQ(kvz::elapsedText(std::numeric_limits<double>::infinity()), huge);
  EXPECT_EQ(kvz::elapsedText(std::numeric_limits<double>::max()), huge);
  // The cap falls on a whole hour. Only its shape is checked, so the limit itself may change.
  EXPECT_EQ(huge.substr(huge.size() - 6), ":00:00");
  EXPECT_GT(huge.size(), 12u);
}

TEST(LastRecordingLabel, NamesTheLastRecordingOrItsAbsence) {
  const double nan = std::nan("");
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> duration;
    bool hasFile;
    const char* expected;
  };
  // Fractions are cut here: 59.9 stays 59 seconds. Minutes don't turn into hours, so 3725 is 62
  // minutes 5 seconds. Without a file the duration is ignored.
  const Case cases[] = {
      {59.9, true, "녹음 파일 열기 (0분 59초)"},
      {3725, true, "녹음 파일 열기 (62분 5초)"},
      {3725.99, false, "저장된 녹음 파일 없음"},  // uploaded, and its file deleted
      {0, true, "녹음 파일 열기 (0분 0초)"},
      {nan, true, "녹음 파일 열기 (0분 0초)"},
      {-12, true, "녹음 파일 열기 (0분 0초)"},
      {std::nullopt, true, "녹음 파일 열기"},
      {std::nullopt, false, "저장된 녹음 파일 없음"},
  };
  for (const Case& c : cases) {
    // -999 stands for an absent duration in the trace only.
    SCOPED_TRACE(c.duration.value_or(-999));
    EXPECT_EQ(kvz::lastRecordingLabel(c.duration, c.hasFile), c.expected);
  }
  EXPECT_EQ(kvz::lastRecordingLabel(infinity, true), kvz::lastRecordingLabel(1e300, true));
}

}  // namespace
