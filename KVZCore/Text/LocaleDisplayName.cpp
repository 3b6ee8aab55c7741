#include "KVZCore/Text/LocaleDisplayName.h"

#include <memory>

#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kvz::text {

std::optional<std::string> localeDisplayName(std::string_view identifier, std::string_view displayLocale) {
  // icu::Locale reads a C string; an embedded NUL would silently cut the identifier short.
  if (identifier.empty() || identifier.find('\0') != std::string_view::npos) return std::nullopt;
  if (displayLocale.find('\0') != std::string_view::npos) return std::nullopt;
  const icu::Locale locale(std::string(identifier).c_str());
  if (locale.isBogus() || *locale.getLanguage() == '\0') return std::nullopt;
  const icu::Locale inLocale(std::string(displayLocale).c_str());

  // Without substitution ICU answers a bogus string for a language it has no name for, instead
  // of echoing the code back.
  UDisplayContext exact[] = {UDISPCTX_NO_SUBSTITUTE};
  const std::unique_ptr<icu::LocaleDisplayNames> exactNames(icu::LocaleDisplayNames::createInstance(inLocale, exact, 1));
  if (!exactNames) return std::nullopt;
  icu::UnicodeString language;
  exactNames->languageDisplayName(locale.getLanguage(), language);
  if (language.isBogus() || language.isEmpty()) return std::nullopt;

  const std::unique_ptr<icu::LocaleDisplayNames> names(icu::LocaleDisplayNames::createInstance(inLocale));
  if (!names) return std::nullopt;
  icu::UnicodeString name;
  names->localeDisplayName(locale, name);
  if (name.isBogus() || name.isEmpty()) return std::nullopt;
  std::string out;
  name.toUTF8String(out);
  return out;
}

}  // namespace kvz::text
