/*
 * Keeps both preferences in memory, loaded once at construction; each setter updates the field,
 * then the stored value, then emits changed, so listeners read the new state.
 */
#include "Captions/CaptionSettings.h"

#include <QLocale>

#include "KVZCore/Captions/CaptionLocale.h"

namespace welm {

CaptionSettings::CaptionSettings(UserDefaults defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
  // Anything but a stored boolean reads as on.
  enabled_ = defaults_.boolean(enabledKey).value_or(true);
  localeIdentifier_ = defaults_.string(localeKey).value_or(QString()).toStdString();
  // The default is kept in memory only, so adoptPreferredLocale can still tell that no language
  // was stored.
  if (localeIdentifier_.empty()) localeIdentifier_ = std::string(kvz::CaptionLocale::defaultIdentifier);
}

void CaptionSettings::setEnabled(bool enabled) {
  enabled_ = enabled;
  defaults_.setValue(enabledKey, enabled);
  emit changed();
}

void CaptionSettings::setLocaleIdentifier(const std::string& identifier) {
  localeIdentifier_ = identifier;
  defaults_.setValue(localeKey, QString::fromStdString(identifier));
  emit changed();
}

void CaptionSettings::adoptPreferredLocale(const std::vector<std::string>& supported,
                                           const std::vector<std::string>& installed,
                                           const std::vector<std::string>& preferred) {
  namespace locale = kvz::CaptionLocale;
  // Supported languages are candidates only when nothing is installed.
  const std::vector<std::string>& candidates = installed.empty() ? supported : installed;
  if (candidates.empty()) return;
  const bool usable = locale::contains(installed, localeIdentifier_) || locale::contains(supported, localeIdentifier_);
  // A stored language that is supported but not installed is kept; a usable default that was never
  // stored is not.
  if (defaults_.string(localeKey) && usable) return;
  // Going through the setter stores the pick, so later calls keep it while it stays usable.
  setLocaleIdentifier(locale::pick(preferred, candidates));
}

std::vector<std::string> CaptionSettings::systemPreferredLanguages() {
  std::vector<std::string> languages;
  for (const auto& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
  return languages;
}

}  // namespace welm
