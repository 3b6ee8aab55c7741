/*
 * Builds each error from a kind, a user text that becomes what(), and a separate detail, which is
 * empty for noFormat.
 */
#include "Captions/CaptionError.h"

#include "KVZCore/Captions/CaptionCopy.h"
#include "KVZCore/Captions/CaptionLocale.h"

namespace welm {

CaptionError CaptionError::localeUnsupported(const std::string& identifier) {
  // The sentence shows the locale's label, while the raw identifier is kept as the detail.
  return {Kind::localeUnsupported, kvz::CaptionLocale::label(identifier) + "는 이 컴퓨터에서 자막을 만들 수 없어요",
          identifier};
}

CaptionError CaptionError::noFormat() { return {Kind::noFormat, std::string(kvz::CaptionCopy::failed), {}}; }

CaptionError CaptionError::engineFailed(const std::string& detail) {
  return {Kind::engineFailed, std::string(kvz::CaptionCopy::failed), detail};
}

CaptionError CaptionError::downloadFailed(const std::string& detail) {
  return {Kind::downloadFailed, std::string(kvz::CaptionCopy::downloadFailed), detail};
}

}  // namespace welm
