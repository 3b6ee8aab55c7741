/*
 * Matches locale identifiers at two levels, the whole identifier ignoring case and the language
 * subtag alone. The functions differ in when they accept the weaker match: label and pick fall
 * back to the language, named does so only for a bare language, and contains and ordered's
 * membership tests never do. Where several entries share a language, the first in the list wins,
 * so the order of the given lists matters.
 */
#include "KVZCore/Captions/CaptionLocale.h"

#include <algorithm>
#include <optional>

#include "KVZCore/Text/LocaleDisplayName.h"
#include "KVZCore/Text/Text.h"

namespace kvz::CaptionLocale {

namespace {

// Locale-independent, so an identifier compares the same whatever the user's own locale is.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a == b || text::lowercased(a) == text::lowercased(b);
}

}  // namespace

std::string languageSubtag(std::string_view identifier) {
  // Leading separators are skipped, so "_en-US" still gives "en".
  const std::size_t start = identifier.find_first_not_of("-_");
  if (start == std::string_view::npos) return {};
  const std::size_t end = identifier.find_first_of("-_", start);
  // With no further separator, npos as the count takes the rest of the text.
  return text::lowercased(identifier.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string label(std::string_view identifier) {
  for (const auto& [key, value] : labels) {
    // "en-gb" misses this exact pass and gets the label of the first "en" row, "영어 (미국)".
    if (key == identifier) return std::string(value);
  }
  const std::string language = languageSubtag(identifier);
  if (!language.empty()) {
    for (const auto& [key, value] : labels) {
      if (languageSubtag(key) == language) return std::string(value);
    }
  }
  if (std::optional<std::string> name = text::localeDisplayName(identifier, "ko")) return *name;
  return std::string(identifier);
}

std::vector<std::string> ordered(const std::vector<std::string>& supported) {
  std::vector<std::string> head;
  for (std::string_view wanted : priority) {
    const bool isSupported = std::any_of(supported.begin(), supported.end(),
                                         [&](const std::string& identifier) { return equalIgnoringCase(identifier, wanted); });
    // Adds the spelling from priority, so a supported "en-us" is listed as "en-US".
    if (isSupported) head.emplace_back(wanted);
  }
  std::vector<std::pair<std::string, std::string>> rest;  // (label, identifier)
  for (const std::string& identifier : supported) {
    // Ignoring case here keeps that "en-us" from appearing a second time in the rest.
    const bool inHead = std::any_of(head.begin(), head.end(),
                                    [&](const std::string& entry) { return equalIgnoringCase(identifier, entry); });
    // The label is stored beside the identifier, so sorting does not look it up for each
    // comparison.
    if (!inHead) rest.emplace_back(label(identifier), identifier);
  }
  // std::string compares bytes as unsigned, and UTF-8 byte order is code-point order.
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [_, identifier] : rest) head.push_back(std::move(identifier));
  return head;
}

std::string pick(const std::vector<std::string>& preferred, const std::vector<std::string>& installed) {
  // Both matches are tried for one preference before the next: with "en-GB", "ko-KR" preferred and
  // "ko-KR", "en-US" installed, "en-US" wins.
  for (const std::string& language : preferred) {
    const auto exact = std::find_if(installed.begin(), installed.end(),
                                    [&](const std::string& identifier) { return equalIgnoringCase(identifier, language); });
    if (exact != installed.end()) return *exact;
    const std::string subtag = languageSubtag(language);
    // An empty subtag would equal that of an installed identifier without a language.
    if (subtag.empty()) continue;
    const auto sameLanguage = std::find_if(installed.begin(), installed.end(),
                                           [&](const std::string& identifier) { return languageSubtag(identifier) == subtag; });
    if (sameLanguage != installed.end()) return *sameLanguage;
  }
  // Given even when the default is not among the installed identifiers.
  return std::string(defaultIdentifier);
}

std::optional<std::string> named(std::string_view spelled, const std::vector<std::string>& identifiers) {
  std::string dashed(spelled);
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  for (const std::string& identifier : identifiers) {
    if (equalIgnoringCase(identifier, dashed)) return identifier;
  }
  // A region that is not listed gives none: "en-XX" does not fall back to "en-US", as it would in
  // pick.
  const bool bareLanguage = !dashed.empty() && dashed.find('-') == std::string::npos;
  if (bareLanguage) {
    const std::string language = text::lowercased(dashed);
    for (const std::string& identifier : identifiers) {
      if (languageSubtag(identifier) == language) return identifier;
    }
  }
  return std::nullopt;
}

bool contains(const std::vector<std::string>& identifiers, std::string_view identifier) {
  // Separators must agree: "en_US" is not found in a list holding "en-US", though named would find
  // it.
  return std::any_of(identifiers.begin(), identifiers.end(),
                     [&](const std::string& each) { return equalIgnoringCase(each, identifier); });
}

}  // namespace kvz::CaptionLocale
