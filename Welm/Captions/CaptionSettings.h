#pragma once
// The two caption preferences, on/off and the meeting language, kept in the standard user
// defaults. Every change is written at once; reading at construction never writes.
#include <QObject>
#include <string>
#include <vector>

#include "Platform/UserDefaults.h"

namespace welm {

class CaptionSettings final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* enabledKey = "kvz.mac.captions.enabled";
  static constexpr const char* localeKey = "kvz.mac.captions.locale";

  explicit CaptionSettings(UserDefaults defaults = UserDefaults::standard(), QObject* parent = nullptr);

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  const std::string& localeIdentifier() const { return localeIdentifier_; }
  void setLocaleIdentifier(const std::string& identifier);

  // Once the locale lists are known: with no language stored, or one that has no model here and
  // cannot get one (not in `supported`), the language becomes the installed one `preferred` (the
  // system's languages, in order) matches, else the default. Nothing changes while nothing is
  // installed or supported.
  void adoptPreferredLocale(const std::vector<std::string>& supported, const std::vector<std::string>& installed,
                            const std::vector<std::string>& preferred);
  // The system's preferred languages, in order.
  static std::vector<std::string> systemPreferredLanguages();

 signals:
  void changed();

 private:
  UserDefaults defaults_;
  bool enabled_ = true;
  std::string localeIdentifier_;
};

}  // namespace welm
