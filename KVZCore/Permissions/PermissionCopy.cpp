/*
 * Maps each fix-it and silence warning to fixed text by switch, sharing the header's constants
 * with the onboarding. The returned views point at static text, so callers need not copy them.
 */
#include "KVZCore/Permissions/PermissionCopy.h"

namespace kvz::PermissionCopy {

std::string_view title(FixIt fixIt) {
  switch (fixIt) {
    case FixIt::microphoneDenied: return "마이크가 꺼져 있어요";
    case FixIt::systemAudioDenied: return "상대 목소리가 녹음되지 않아요";
    case FixIt::notificationsDenied: return "알림이 꺼져 있어요";
    case FixIt::notificationsNotDetermined: return "알림을 켤까요";
    case FixIt::calendarDenied: return "캘린더를 읽을 수 없어요";
    case FixIt::soundServerMissing: return soundServerMissingTitle;
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers that check
  // enum switches can point out a new case left without text.
  return {};
}

std::string_view detail(FixIt fixIt) {
  switch (fixIt) {
    case FixIt::microphoneDenied: return "마이크를 허용하지 않으면 내 목소리가 녹음되지 않아요.";
    case FixIt::systemAudioDenied: return systemAudioDeniedDetail;
    case FixIt::notificationsDenied: return notificationsDeniedDetail;
    case FixIt::notificationsNotDetermined: return notificationsNotDeterminedDetail;
    case FixIt::calendarDenied: return "캘린더 회의 알림을 켜려면 캘린더 읽기를 허용해 주세요.";
    case FixIt::soundServerMissing: return soundServerMissingDetail;
  }
  return {};
}

std::string_view actionLabel(FixIt fixIt) {
  // Any fix-it added later gets the settings label unless it is named here, so one that can be
  // asked in place needs its own test.
  return fixIt == FixIt::notificationsNotDetermined ? allowLabel : openSettingsLabel;
}

std::string_view silenceTitle(SilenceWarning warning) {
  switch (warning) {
    case SilenceWarning::systemSilent: return "상대 소리가 들리지 않아요";
    case SilenceWarning::micSilent: return "내 소리가 들리지 않아요";
    case SilenceWarning::bothSilent: return "아무 소리도 들리지 않아요";
  }
  return {};
}

std::string_view silenceDetail(SilenceWarning warning) {
  switch (warning) {
    case SilenceWarning::systemSilent:
      return "상대 목소리가 녹음되지 않을 수 있어요. 통화 소리가 이 컴퓨터 스피커로 나오는지 확인해 주세요.";
    case SilenceWarning::micSilent: return "마이크가 음소거됐거나 다른 장치를 쓰고 있을 수 있어요.";
    // Tells the user the recording goes on, so this text fits only a warning that does not stop
    // it.
    case SilenceWarning::bothSilent: return "마이크와 통화 소리를 모두 확인해 주세요. 녹음은 계속되고 있어요.";
  }
  return {};
}

}  // namespace kvz::PermissionCopy
