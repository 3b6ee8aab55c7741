#include "Captions/CaptionError.h"

#include "KVZCore/Captions/MacCaptionCopy.h"
#include "KVZCore/Captions/MacCaptionLocale.h"

namespace welm {

CaptionError CaptionError::localeUnsupported(const std::string& identifier) {
  return {Kind::localeUnsupported, kvz::MacCaptionLocale::label(identifier) + "는 이 컴퓨터에서 자막을 만들 수 없어요",
          identifier};
}

CaptionError CaptionError::noFormat() { return {Kind::noFormat, std::string(kvz::MacCaptionCopy::failed), {}}; }

CaptionError CaptionError::engineFailed(const std::string& detail) {
  return {Kind::engineFailed, std::string(kvz::MacCaptionCopy::failed), detail};
}

CaptionError CaptionError::downloadFailed(const std::string& detail) {
  return {Kind::downloadFailed, std::string(kvz::MacCaptionCopy::downloadFailed), detail};
}

}  // namespace welm
