#pragma once
// Rules around caption locale identifiers (BCP-47, "ko-KR"): the default, Korean labels, the order
// of the settings list and the pick of a language that has a model. Pure: the lists come from the
// caller.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvz::CaptionLocale {

// The language captions fall back to: the one model this machine has without any choice made.
inline constexpr std::string_view defaultIdentifier = "en-US";

// The identifiers that lead the settings list, in this order.
inline constexpr std::array<std::string_view, 4> priority{"ko-KR", "en-US", "ja-JP", "zh-CN"};

// Identifier → Korean label, keys matched exactly (case matters). The label of an unlisted
// identifier falls back to the first row of its language, scanning this table in the order written
// here: the left column of the two-column table top to bottom, then the right column. So "zh"
// reads "중국어 (간체)", "es" "스페인어 (스페인)", "pt" "포르투갈어 (브라질)" and "en-NG" "영어 (미국)".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 37> labels{{
    {"ko-KR", "한국어"},
    {"en-US", "영어 (미국)"},
    {"en-GB", "영어 (영국)"},
    {"en-AU", "영어 (호주)"},
    {"en-CA", "영어 (캐나다)"},
    {"en-IE", "영어 (아일랜드)"},
    {"en-IN", "영어 (인도)"},
    {"en-NZ", "영어 (뉴질랜드)"},
    {"en-SG", "영어 (싱가포르)"},
    {"en-ZA", "영어 (남아프리카)"},
    {"en-PH", "영어 (필리핀)"},
    {"en-SA", "영어 (사우디)"},
    {"en-AE", "영어 (아랍에미리트)"},
    {"en-ID", "영어 (인도네시아)"},
    {"en-MY", "영어 (말레이시아)"},
    {"ja-JP", "일본어"},
    {"zh-CN", "중국어 (간체)"},
    {"zh-TW", "중국어 (대만)"},
    {"zh-HK", "중국어 (홍콩)"},
    {"yue-CN", "광둥어"},
    {"yue-HK", "광둥어 (홍콩)"},
    {"es-ES", "스페인어 (스페인)"},
    {"es-MX", "스페인어 (멕시코)"},
    {"es-US", "스페인어 (미국)"},
    {"es-CL", "스페인어 (칠레)"},
    {"es-CO", "스페인어 (콜롬비아)"},
    {"fr-FR", "프랑스어"},
    {"fr-CA", "프랑스어 (캐나다)"},
    {"fr-BE", "프랑스어 (벨기에)"},
    {"fr-CH", "프랑스어 (스위스)"},
    {"de-DE", "독일어"},
    {"de-AT", "독일어 (오스트리아)"},
    {"de-CH", "독일어 (스위스)"},
    {"it-IT", "이탈리아어"},
    {"it-CH", "이탈리아어 (스위스)"},
    {"pt-BR", "포르투갈어 (브라질)"},
    {"pt-PT", "포르투갈어 (포르투갈)"},
}};

// The first piece between "-" and "_" separators, lower-cased; empty when there is none.
std::string languageSubtag(std::string_view identifier);

// The table's label, else the label of a row of the same language, else ICU's Korean name of the
// identifier, else the identifier itself.
std::string label(std::string_view identifier);

// The priority identifiers that are supported (as spelled in `priority`), then the other supported
// identifiers by label in code-point order, equal labels keeping their given order.
std::vector<std::string> ordered(const std::vector<std::string>& supported);

// The language to caption in when none usable is chosen: the first preferred language that matches
// an installed identifier exactly (ignoring case) or by language decides; else `defaultIdentifier`.
std::string pick(const std::vector<std::string>& preferred, const std::vector<std::string>& installed);

// The entry of `identifiers` that `spelled` names: the same ignoring case, with "_" read as "-"
// ("en_us" names "en-US"), or a bare language ("EN") naming its first entry. None otherwise,
// also for an empty text.
std::optional<std::string> named(std::string_view spelled, const std::vector<std::string>& identifiers);

// `identifier` is one of `identifiers`, ignoring case.
bool contains(const std::vector<std::string>& identifiers, std::string_view identifier);

}  // namespace kvz::CaptionLocale
