/*
 * Checks the caption locale functions one by one: the label table, the language subtag, the label
 * rules, the display order, the choice from installed models and the lookup of a typed name. The
 * tests share no state and can run in any order. Most of them walk a table of inputs and expected
 * results and stream the input, or the expected pick, into the failure message. Together they fix
 * where matching ignores case, where it falls back to the bare language, and whose spelling of an
 * identifier comes back.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Captions/CaptionLocale.h"

namespace {

namespace locale = kvz::CaptionLocale;
using Identifiers = std::vector<std::string>;

// A label with a parenthesis must have exactly one space before it. The two substr calls need at
// least two bytes ahead of the parenthesis: with fewer, the index wraps round and substr throws
// std::out_of_range.
TEST(CaptionLocale, TableHasThirtySevenDistinctKeysWithOneSpaceBeforeTheRegion) {
  std::set<std::string_view> keys;
  for (const auto& [key, label] : locale::labels) {
    keys.insert(key);
    const auto parenthesis = label.find('(');
    if (parenthesis != std::string_view::npos) {
      EXPECT_EQ(label.substr(parenthesis - 1, 1), " ") << key;
      EXPECT_NE(label.substr(parenthesis - 2, 1), " ") << key;
    }
  }
  // The set drops repeats, so a duplicated key shows up as a count below 37, and adding a key
  // means changing this number.
  EXPECT_EQ(keys.size(), 37u);
  EXPECT_EQ(locale::defaultIdentifier, "en-US");
}

TEST(CaptionLocale, LanguageSubtag) {
  // Leading separators are skipped, then the first run up to "-" or "_" is taken in lower case:
  // "_-en-US" gives "en". Input made only of separators gives an empty subtag, not an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ko-KR", "ko"}, {"zh-Hant_TW", "zh"}, {"EN", "en"}, {"_-en-US", "en"}, {"-_-", ""}, {"", ""}, {"YUE_hk", "yue"}};
  for (const auto& [identifier, subtag] : cases) EXPECT_EQ(locale::languageSubtag(identifier), subtag) << identifier;
}

TEST(CaptionLocale, LabelFollowsTheFirstRuleThatApplies) {
  // "en-NG" is no key, so it takes the label of the first key whose language is "en". The ICU name
  // for "sv-SE" has no space before its parenthesis, unlike the table's own labels. When nothing
  // matches, the identifier comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en-US", "영어 (미국)"},      // rule 1
      {"pt-PT", "포르투갈어 (포르투갈)"},
      {"ko", "한국어"},              // rule 2 ...
      {"en-us", "영어 (미국)"},      // keys match case-sensitively
      {"EN-us", "영어 (미국)"},
      {"en-NG", "영어 (미국)"},      // ... scanning the left column first
      {"zh", "중국어 (간체)"},
      {"es", "스페인어 (스페인)"},
      {"pt", "포르투갈어 (브라질)"},
      {"yue", "광둥어"},
      {"sv-SE", "스웨덴어(스웨덴)"},  // rule 3: ICU's Korean name
      {"qq-ZZ", "qq-ZZ"},            // rule 4: no language ICU knows
      {"x1", "x1"},
      {"-_-", "-_-"},                // an empty subtag
      {"", ""},
  };
  for (const auto& [identifier, label] : cases) EXPECT_EQ(locale::label(identifier), label) << identifier;
}

TEST(CaptionLocale, OrderedPutsPriorityFirstThenSortsByLabel) {
  // Head entries come out in a fixed order and spelling, so "zh-cn" turns into "zh-CN" and "KO-kr"
  // with "ko-KR" collapse into one. The rest sort by label, not by identifier: "qq-ZZ" is its own
  // label and so precedes the Hangul names.
  const std::vector<std::pair<Identifiers, Identifiers>> cases = {
      {{}, {}},
      {{"fr-FR", "zh-cn", "ko-KR"}, {"ko-KR", "zh-CN", "fr-FR"}},
      {{"en-GB", "de-DE", "ja-JP"}, {"ja-JP", "de-DE", "en-GB"}},
      {{"KO-kr", "ko-KR", "en-US"}, {"ko-KR", "en-US"}},
      // Latin-letter names come before Hangul ones; duplicates outside the head stay.
      {{"it-IT", "qq-ZZ", "it-IT", "fr-FR"}, {"qq-ZZ", "it-IT", "it-IT", "fr-FR"}},
  };
  for (const auto& [supported, expected] : cases) EXPECT_EQ(locale::ordered(supported), expected);

  // Equal labels keep the given order, both ways round.
  EXPECT_EQ(locale::ordered({"en-NG", "en-US"}), (Identifiers{"en-US", "en-NG"}));  // en-US is in the head
  // These two share a label, so the sort has to be stable. An unstable one could pass one of the
  // two directions by luck, hence both.
  EXPECT_EQ(locale::ordered({"es-AR", "es-ES"}), (Identifiers{"es-AR", "es-ES"}));
  EXPECT_EQ(locale::ordered({"es-ES", "es-AR"}), (Identifiers{"es-ES", "es-AR"}));
}

TEST(CaptionLocale, PickFollowsThePreferredLanguagesAmongTheInstalledOnes) {
  struct Case {
    Identifiers preferred;
    Identifiers installed;
    std::string pick;
  };
  // The order of preference outranks exactness: "en-GB" settles for "en-US" although "ko-KR", next
  // in line, matches exactly. Within one preferred entry the exact match wins, so "zh-cn" skips
  // past "zh-TW", while a bare "ZH" takes the first Chinese entry. The default is returned even
  // when it is not installed.
  const std::vector<Case> cases = {
      {{"en-US"}, {}, "en-US"},
      {{}, {}, "en-US"},
      {{"ko-KR"}, {"en-US"}, "en-US"},  // no Korean model: the default, not Korean
      {{"en-GB", "ko-KR"}, {"ko-KR", "en-US"}, "en-US"},
      {{"ja"}, {"ko-KR", "ja-JP"}, "ja-JP"},
      {{"sv-SE"}, {"fr-FR", "ko-KR"}, "en-US"},
      {{"ZH"}, {"zh-TW", "zh-CN"}, "zh-TW"},
      {{"zh-cn"}, {"zh-TW", "zh-CN"}, "zh-CN"},
      {{"-_", "EN_us"}, {"KO-kr", "en-us"}, "en-us"},  // as spelled in the installed list
  };
  for (const Case& c : cases) EXPECT_EQ(locale::pick(c.preferred, c.installed), c.pick) << c.pick;
}

TEST(CaptionLocale, NamedTakesTheListsSpellingsAndNothingElse) {
  // Only a bare language may stand for a regional entry. "en-GB" does not fall back to "en-US"
  // here, as it does in pick, and a stray space or trailing separator is no match either.
  const Identifiers list{"en-US", "ko-KR", "zh-TW", "zh-CN"};
  const struct {
    const char* spelled;
    std::optional<std::string> expected;
  } cases[] = {
      {"en-US", "en-US"}, {"EN_us", "en-US"}, {"en_US", "en-US"}, {"en", "en-US"}, {"EN", "en-US"},
      {"zh", "zh-TW"},  // a bare language names its first entry
      {"ko-kr", "ko-KR"}, {"", std::nullopt}, {"xx-YY", std::nullopt}, {"en-GB", std::nullopt},
      {"-", std::nullopt}, {"_", std::nullopt}, {" en", std::nullopt}, {"en-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locale::named(c.spelled, list), c.expected) << c.spelled;
}

}  // namespace
