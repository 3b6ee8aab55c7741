#pragma once
// Display names of locale identifiers from ICU's locale data.
#include <optional>
#include <string>
#include <string_view>

namespace kvz::text {

// The name of a locale identifier ("sv-SE", "zh-Hant_TW"; "-" and "_" both separate subtags) in
// the language of `displayLocale`, for example "스웨덴어(스웨덴)" for "sv-SE" in "ko". None when
// ICU reads no language from the identifier or has no name for that language ("qq-ZZ", "x1", "");
// an unknown region or script of a known language is named by its code.
std::optional<std::string> localeDisplayName(std::string_view identifier, std::string_view displayLocale);

}  // namespace kvz::text
