#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Captions/OnDeviceGuard.h"

namespace {

namespace guard = kvz::OnDeviceGuard;

std::string repeated(const std::string& character, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += character;
  return out;
}

TEST(OnDeviceGuard, StripsLeadingPreamblesOverAsManyPassesAsNeeded) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"output: 자막: 회의를 시작합니다", "회의를 시작합니다"},  // 자막: is found only in the second pass
      {"Caption: caption: 회의를 시작합니다", "회의를 시작합니다"},
      {"  자막 : 회의를 시작합니다 \n", "회의를 시작합니다"},
      {"CAPTION:OUTPUT:결과:답변: 네", "네"},
      {"cApTiOn: 네", "네"},
      {"\u110C\u1161\u1106\u1161\u11A8: 네", "네"},  // 자막: written as conjoining jamo
      {"자막x 회의를 시작합니다", "자막x 회의를 시작합니다"},
      {"자막 회의", "자막 회의"},
      {"회의 자막: 시작", "회의 자막: 시작"},
      {"자막:", ""},
      {"", ""},
  };
  for (const auto& [output, stripped] : cases) EXPECT_EQ(guard::stripPreambles(output), stripped) << output;
}

TEST(OnDeviceGuard, NumeralsAreTheNumericCharacters) {
  EXPECT_EQ(guard::numerals("3시 30분, ٣ ⅚ ① Ⅻ 三, 삼 three"),
            (std::set<std::string>{"3", "0", "٣", "⅚", "①", "Ⅻ", "三"}));
  EXPECT_TRUE(guard::numerals("삼십 분").empty());
}

TEST(OnDeviceGuard, GrowthAndShrinkLimitsCountUserPerceivedCharacters) {
  // Ten characters of three code points each (한 as conjoining jamo), against candidates of
  // two-code-point characters: a byte or code-unit count gets every limit wrong.
  const std::string raw = repeated("\u1112\u1161\u11AB", 10);
  const std::string thumb = "\U0001F44D\U0001F3FD";
  struct Case {
    int characters;
    bool passes;
  };
  for (const Case c : {Case{35, true}, Case{36, false}, Case{6, true}, Case{5, false}, Case{10, true}}) {
    const std::string candidate = repeated(thumb, c.characters);
    EXPECT_EQ(guard::accept(candidate, raw), c.passes ? candidate : raw) << c.characters;
  }
}

TEST(OnDeviceGuard, AcceptKeepsTheRawLineWhenTheOutputIsUnusable) {
  struct Case {
    const char* output;
    const char* raw;
    const char* kept;
  };
  const std::vector<Case> cases = {
      {"", "  세 시에 만나요 ", "세 시에 만나요"},
      {" \n ", "세 시에 만나요", "세 시에 만나요"},
      {"자막: ", "세 시에 만나요", "세 시에 만나요"},
      {"세 시에 만나요.", "", ""},
      {"세 시에 만나요.", " \n", ""},
      {"자막: 세 시에 만나요.", " 세 시에 만나요 ", "세 시에 만나요."},
      // New numerals: another hour, a full-width digit for an ASCII one, an ideograph for a word.
      {"4시에 만나요.", "3시에 만나요", "3시에 만나요"},
      {"３시에 만나요.", "3시에 만나요", "3시에 만나요"},
      {"三시에 만나요.", "세 시에 만나요", "세 시에 만나요"},
      // Fewer numerals may pass.
      {"3시에 봐요.", "3시 30분에 봐요", "3시에 봐요."},
  };
  for (const Case& c : cases) EXPECT_EQ(guard::accept(c.output, c.raw), c.kept) << c.output << " / " << c.raw;
}

}  // namespace
