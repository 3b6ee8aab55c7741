/*
 * Pins the Korean texts around meeting notes: fixed labels, lines built from values, and dates.
 * Labels are decoded and compared by code point, the composed lines as strings. The date tests
 * change process-wide state, namely TZ, the locale variables and the C locale, and put the earlier
 * zone and locale back at the end so that other tests in the same process are not affected. The
 * copy functions themselves are plain calls whose dates follow the zone in force at the time of
 * the call.
 */
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/NoteSamples.h"

namespace copy = kvz::NoteCopy;

namespace {

// Decodes UTF-8 with ICU's macro, which moves the offset past each sequence, so the loop ends at
// the text's length. An ill-formed sequence gives a negative value; after the cast it matches no
// real code point, so the comparison fails instead of passing quietly.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  // Signed 32-bit, as ICU's string offsets are.
  int32_t offset = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (offset < length) {
    UChar32 c = 0;
    // The bytes are read as unsigned because a plain char may be signed, which would make every
    // byte of a Korean syllable negative.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// Each text as its code points, so that a look-alike (a decomposed syllable, another quotation mark
// or space) cannot pass.
TEST(NoteCopy, FixedTextsByCodePoint) {
  struct Case {
    const char* name;
    // A view is enough, since the labels it refers to outlive the table.
    std::string_view text;
    std::vector<char32_t> expected;
  };
  // The expected values are precomposed syllables: "me" is the single code point 0xB098. The same
  // syllable spelled as separate letters would be 0x1102, 0x1161 and look alike on screen, but it
  // fails here. Spaces must be 0x20 and full stops 0x2E.
  const Case cases[] = {
      {"me", kvz::NoteCopy::me,
       {0xB098}},
      {"otherSide", kvz::NoteCopy::otherSide,
       {0xC0C1, 0xB300}},
      {"untitled", kvz::NoteCopy::untitled,
       {0xC81C, 0xBAA9, 0x20, 0xC5C6, 0xB294, 0x20, 0xD68C, 0xC758}},
      {"noteWindowTitle", kvz::NoteCopy::noteWindowTitle,
       {0xD68C, 0xC758, 0xB85D}},
      {"listWindowTitle", kvz::NoteCopy::listWindowTitle,
       {0xD68C, 0xC758, 0xB85D, 0x20, 0xC804, 0xCCB4}},
      {"seeAll", kvz::NoteCopy::seeAll,
       {0xC804, 0xCCB4, 0x20, 0xBCF4, 0xAE30}},
      {"loading", kvz::NoteCopy::loading,
       {0xD68C, 0xC758, 0xB85D, 0xC744, 0x20, 0xBD88, 0xB7EC, 0xC624, 0xACE0, 0x20, 0xC788, 0xC5B4, 0xC694}},
      {"loadFailed", kvz::NoteCopy::loadFailed,
       {0xD68C, 0xC758, 0xB85D, 0xC744, 0x20, 0xBD88, 0xB7EC, 0xC624, 0xC9C0, 0x20, 0xBABB, 0xD588, 0xC5B4,
        0xC694}},
      {"notFound", kvz::NoteCopy::notFound,
       {0xC774, 0x20, 0xD68C, 0xC758, 0xB85D, 0xC744, 0x20, 0xCC3E, 0xC744, 0x20, 0xC218, 0x20, 0xC5C6, 0xC5B4,
        0xC694}},
      {"retry", kvz::NoteCopy::retry,
       {0xB2E4, 0xC2DC, 0x20, 0xBD88, 0xB7EC, 0xC624, 0xAE30}},
      {"processingHint", kvz::NoteCopy::processingHint,
       {0xB2E4, 0x20, 0xB418, 0xBA74, 0x20, 0xC774, 0x20, 0xCC3D, 0xC5D0, 0xC11C, 0x20, 0xBC14, 0xB85C, 0x20,
        0xBCF4, 0xC5EC, 0xB4DC, 0xB824, 0xC694, 0x2E}},
      {"summaryTitle", kvz::NoteCopy::summaryTitle,
       {0xC694, 0xC57D}},
      {"actionItemsTitle", kvz::NoteCopy::actionItemsTitle,
       {0xD560, 0x20, 0xC77C}},
      {"transcriptTitle", kvz::NoteCopy::transcriptTitle,
       {0xB300, 0xD654, 0x20, 0xB0B4, 0xC6A9}},
      {"speakersTitle", kvz::NoteCopy::speakersTitle,
       {0xD654, 0xC790}},
      {"noSummary", kvz::NoteCopy::noSummary,
       {0xC694, 0xC57D, 0xC774, 0x20, 0xC544, 0xC9C1, 0x20, 0xC5C6, 0xC5B4, 0xC694}},
      {"noActionItems", kvz::NoteCopy::noActionItems,
       {0xD560, 0x20, 0xC77C, 0xB85C, 0x20, 0xBF51, 0xC740, 0x20, 0xB0B4, 0xC6A9, 0xC774, 0x20, 0xC5C6, 0xC5B4,
        0xC694}},
      {"noTranscript", kvz::NoteCopy::noTranscript,
       {0xB300, 0xD654, 0x20, 0xB0B4, 0xC6A9, 0xC774, 0x20, 0xC544, 0xC9C1, 0x20, 0xC5C6, 0xC5B4, 0xC694}},
      {"copyMarkdown", kvz::NoteCopy::copyMarkdown,
       {0xB9C8, 0xD06C, 0xB2E4, 0xC6B4, 0xC73C, 0xB85C, 0x20, 0xBCF5, 0xC0AC}},
      {"copyText", kvz::NoteCopy::copyText,
       {0xD14D, 0xC2A4, 0xD2B8, 0xB85C, 0x20, 0xBCF5, 0xC0AC}},
      {"copied", kvz::NoteCopy::copied,
       {0xBCF5, 0xC0AC, 0xD588, 0xC5B4, 0xC694}},
      {"openInWeb", kvz::NoteCopy::openInWeb,
       {0xC6F9, 0xC5D0, 0xC11C, 0x20, 0xC5F4, 0xAE30}},
      {"rename", kvz::NoteCopy::rename,
       {0xC774, 0xB984, 0x20, 0xBC14, 0xAFB8, 0xAE30}},
      {"renameHint", kvz::NoteCopy::renameHint,
       {0xC0C1, 0xB300, 0x20, 0xC774, 0xB984, 0xC744, 0x20, 0xC801, 0xC73C, 0xBA74, 0x20, 0xD68C, 0xC758,
        0xB85D, 0x20, 0xC804, 0xCCB4, 0xC5D0, 0x20, 0xBC18, 0xC601, 0xB3FC, 0xC694, 0x2E}},
      {"renameFailed", kvz::NoteCopy::renameFailed,
       {0xC774, 0xB984, 0xC744, 0x20, 0xC800, 0xC7A5, 0xD558, 0xC9C0, 0x20, 0xBABB, 0xD588, 0xC5B4, 0xC694}},
      {"checkFailed", kvz::NoteCopy::checkFailed,
       {0xCCB4, 0xD06C, 0xB97C, 0x20, 0xC800, 0xC7A5, 0xD558, 0xC9C0, 0x20, 0xBABB, 0xD588, 0xC5B4, 0xC694}},
      {"save", kvz::NoteCopy::save,
       {0xC800, 0xC7A5}},
      {"cancel", kvz::NoteCopy::cancel,
       {0xCDE8, 0xC18C}},
      {"searchPlaceholder", kvz::NoteCopy::searchPlaceholder,
       {0xD68C, 0xC758, 0xB85D, 0x20, 0xAC80, 0xC0C9}},
      {"emptyTitle", kvz::NoteCopy::emptyTitle,
       {0xC544, 0xC9C1, 0x20, 0xB9CC, 0xB4E0, 0x20, 0xD68C, 0xC758, 0xB85D, 0xC774, 0x20, 0xC5C6, 0xC5B4, 0xC694}},
      {"emptyHint", kvz::NoteCopy::emptyHint,
       {0xB179, 0xC74C, 0xC744, 0x20, 0xBA48, 0xCD94, 0xBA74, 0x20, 0xC5EC, 0xAE30, 0xC5D0, 0x20, 0xC313,
        0xC5EC, 0xC694, 0x2E}},
      {"pickNote", kvz::NoteCopy::pickNote,
       {0xC67C, 0xCABD, 0xC5D0, 0xC11C, 0x20, 0xD68C, 0xC758, 0xB85D, 0xC744, 0x20, 0xACE8, 0xB77C, 0x20,
        0xC8FC, 0xC138, 0xC694}},
      {"noResultsHint", kvz::NoteCopy::noResultsHint,
       {0xB2E4, 0xB978, 0x20, 0xB9D0, 0xB85C, 0x20, 0xCC3E, 0xC544, 0xBCF4, 0xC138, 0xC694, 0x2E}},
      {"clearSearch", kvz::NoteCopy::clearSearch,
       {0xAC80, 0xC0C9, 0x20, 0xC9C0, 0xC6B0, 0xAE30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codePoints(c.text), c.expected);
  }
  EXPECT_EQ(kvz::NoteSamples::longTitleKorean,
            "2026년 4분기 제품 로드맵 점검과 웹 앱 1.0.4 출시 범위 조정, 그리고 광고 단가 재협상 후속 논의까지");
  EXPECT_EQ(kvz::NoteSamples::longTitleEnglish,
            "Quarterly product roadmap review, web app 1.0.4 release scope and the advertising rate "
            "renegotiation follow-up");
}

TEST(NoteCopy, NoResultsUsesTypographicQuotes) {
  // The quotes must be the curved pair 0x2018 and 0x2019, not the straight apostrophe.
  EXPECT_EQ(codePoints(copy::noResults("주간")),
            (std::vector<char32_t>{0x2018, 0xC8FC, 0xAC04, 0x2019, 0xC640, 0x20, 0xB9DE, 0xB294, 0x20, 0xD68C, 0xC758,
                                   0xB85D, 0xC774, 0x20, 0xC5C6, 0xC5B4, 0xC694}));
  // The search text goes in untrimmed, so its spaces stay inside the quotes.
  EXPECT_EQ(copy::noResults(" a "), "\u2018 a \u2019와 맞는 회의록이 없어요");
}

TEST(NoteCopy, MetaLineProgressAndPeople) {
  using Optional = std::optional<std::string>;
  // The two parts are joined by a comma and a space only when both have text. An empty part counts
  // as absent, but a single space is text and is kept. With neither part there is no line at all,
  // rather than an empty one.
  EXPECT_EQ(copy::metaLine("2025년 3월 1일 오후 2:05", "12분 분량"), "2025년 3월 1일 오후 2:05, 12분 분량");
  EXPECT_EQ(copy::metaLine("", "12분 분량"), "12분 분량");
  EXPECT_EQ(copy::metaLine("a", std::nullopt), "a");
  EXPECT_EQ(copy::metaLine(" ", ""), " ");
  EXPECT_EQ(copy::metaLine(std::nullopt, std::nullopt), Optional());
  EXPECT_EQ(copy::metaLine("", ""), Optional());

  EXPECT_EQ(copy::actionItemsProgress(2, 5), "5개 중 2개 했어요");
  // A total of 0 decides alone, so the 3 done items are not mentioned.
  EXPECT_EQ(copy::actionItemsProgress(3, 0), "할 일로 뽑은 내용이 없어요");
  // Numbers carry no thousands separator, whatever their size.
  EXPECT_EQ(copy::actionItemsProgress(0, 12345), "12345개 중 0개 했어요");
  EXPECT_EQ(copy::people(3), "3명");
  EXPECT_EQ(copy::people(1000), "1000명");
  EXPECT_EQ(copy::people(-1), "-1명");
}

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // Copied into a string before TZ is changed, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    set(zone);
  }
  // A TZ that was absent is removed again instead of being set to an empty text: the C library
  // treats an absent TZ as the system's zone, and an empty one is not the same.
  ~TimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  // A copy would restore TZ a second time, possibly in the middle of another test.
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

  // Changes the zone without saving the old one, so a test calls it only while a TimeZone object
  // is alive to restore it.
  static void set(const char* zone) { setenv("TZ", zone, 1); }

 private:
  // Empty when TZ was not set at the start.
  std::optional<std::string> saved_;
};

TEST(NoteCopyDates, FormatsTheInstantInTheCurrentZone) {
  // Zones are POSIX rules, which need no zone database. Their sign is reversed: KST-9 is nine
  // hours ahead of UTC, so 05:05 UTC becomes 14:05, shown as 2:05 in the afternoon. The two rows
  // around the daylight change are 60 seconds apart, yet the clock goes from 1:59 to 3:00.
  // Midnight and noon both show the hour as 12, and seconds are cut, so 1740830399.9 is still
  // 11:59.
  struct Case {
    const char* name;
    const char* zone;
    double seconds;
    const char* recordedAt;
    const char* listDate;
  };
  // 2025-03-01 05:05:00 UTC, 1740805500.
  const Case cases[] = {
      {"UTC", "UTC0", 1740805500, "2025년 3월 1일 오전 5:05", "3월 1일 오전 5:05"},
      {"Korea, the worked example", "KST-9", 1740805500, "2025년 3월 1일 오후 2:05", "3월 1일 오후 2:05"},
      {"5:45 ahead", "<+0545>-5:45", 1740805500, "2025년 3월 1일 오전 10:50", "3월 1일 오전 10:50"},
      {"behind UTC, before the epoch locally", "EST5", 1, "1969년 12월 31일 오후 7:00", "12월 31일 오후 7:00"},
      {"the first second in Korea", "KST-9", 1, "1970년 1월 1일 오전 9:00", "1월 1일 오전 9:00"},
      // US rules: 2025-03-09 02:00 standard becomes 03:00 daylight time (07:00 UTC).
      {"before the daylight change", "EST5EDT,M3.2.0,M11.1.0", 1741503540, "2025년 3월 9일 오전 1:59",
       "3월 9일 오전 1:59"},
      {"after the daylight change", "EST5EDT,M3.2.0,M11.1.0", 1741503600, "2025년 3월 9일 오전 3:00",
       "3월 9일 오전 3:00"},
      {"half past midnight", "UTC0", 1740789000, "2025년 3월 1일 오전 12:30", "3월 1일 오전 12:30"},
      {"noon", "UTC0", 1740830400, "2025년 3월 1일 오후 12:00", "3월 1일 오후 12:00"},
      {"one minute before noon, seconds cut", "UTC0", 1740830399.9, "2025년 3월 1일 오전 11:59",
       "3월 1일 오전 11:59"},
      {"late evening", "UTC0", 1740869999, "2025년 3월 1일 오후 10:59", "3월 1일 오후 10:59"},
      {"the year 9999", "UTC0", 253402300799, "9999년 12월 31일 오후 11:59", "12월 31일 오후 11:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so each row starts from the original zone.
    TimeZone zone(c.zone);
    EXPECT_EQ(copy::recordedAt(c.seconds), c.recordedAt);
    // The list's date is the same instant without the year.
    EXPECT_EQ(copy::listDate(c.seconds), c.listDate);
  }
}

TEST(NoteCopyDates, AbsentForInstantsWithoutADate) {
  TimeZone zone("UTC0");
  const double infinity = std::numeric_limits<double>::infinity();
  // Zero counts as no date, although 1 already gives one in the table above. At the upper end,
  // 253402300800 is one second past the last instant that still has a date in UTC.
  const std::optional<double> cases[] = {std::nullopt, 0.0, -0.0, -1.0, std::nan(""), infinity, -infinity,
                                         253402300800.0 /* 10000-01-01 */, 1e300};
  for (const auto& seconds : cases) {
    SCOPED_TRACE(seconds ? std::to_string(*seconds) : "none");
    EXPECT_EQ(copy::recordedAt(seconds), std::nullopt);
    EXPECT_EQ(copy::listDate(seconds), std::nullopt);
  }
  // The last minutes of 9999 in UTC are already 10000 a zone further east.
  TimeZone::set("KST-9");
  // The same instant has a date in UTC, so the limit applies to the year in the local zone and not
  // to the seconds themselves.
  EXPECT_EQ(copy::recordedAt(253402300799.0), std::nullopt);
}

// Nothing here calls tzset after a change, so the copy functions have to notice the new TZ on
// their own. Going back to UTC at the end also catches a zone kept from the second call.
TEST(NoteCopyDates, SeesATimeZoneChangedBetweenTwoCalls) {
  TimeZone zone("UTC0");
  EXPECT_EQ(copy::recordedAt(1740805500), "2025년 3월 1일 오전 5:05");
  TimeZone::set("KST-9");
  EXPECT_EQ(copy::recordedAt(1740805500), "2025년 3월 1일 오후 2:05");
  TimeZone::set("UTC0");
  EXPECT_EQ(copy::listDate(1740805500), "3월 1일 오전 5:05");
}

TEST(NoteCopyDates, TheLocaleNeverChangesTheText) {
  TimeZone zone("KST-9");
  // With a null locale, setlocale only reports the current one. The name is copied because later
  // calls may overwrite its buffer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const char* oldLang = std::getenv("LANG");
  // Held as a copy for the same reason as TZ above, and as an optional to tell an unset LANG from
  // an empty one.
  const std::optional<std::string> savedLang = oldLang ? std::optional<std::string>(oldLang) : std::nullopt;
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    setenv("LANG", locale, 1);
    // LC_ALL overrides LANG, so both are set for code that reads either.
    setenv("LC_ALL", locale, 1);
    // The environment alone doesn't change a running process; this call does. A null result means
    // the locale isn't available, and the checks below would then run under the previous one.
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    EXPECT_EQ(copy::recordedAt(1740805500), "2025년 3월 1일 오후 2:05");
    EXPECT_EQ(copy::listDate(1740805500), "3월 1일 오후 2:05");
  }
  unsetenv("LC_ALL");
  if (savedLang) {
    setenv("LANG", savedLang->c_str(), 1);
  } else {
    unsetenv("LANG");
  }
  // The C locale is shared by the whole process, so later tests would otherwise inherit the last
  // one tried.
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
