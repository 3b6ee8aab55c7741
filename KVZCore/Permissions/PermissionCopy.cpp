#include "KVZCore/Permissions/MacPermissionCopy.h"

namespace kvz::MacPermissionCopy {

std::string_view title(MacFixIt fixIt) {
  switch (fixIt) {
    case MacFixIt::microphoneDenied: return "마이크가 꺼져 있어요";
    case MacFixIt::systemAudioDenied: return "상대 목소리가 녹음되지 않아요";
    case MacFixIt::notificationsDenied: return "알림이 꺼져 있어요";
    case MacFixIt::notificationsNotDetermined: return "알림을 켤까요";
    case MacFixIt::calendarDenied: return "캘린더를 읽을 수 없어요";
  }
  return {};
}

std::string_view detail(MacFixIt fixIt) {
  switch (fixIt) {
    case MacFixIt::microphoneDenied: return "마이크를 허용하지 않으면 내 목소리가 녹음되지 않아요.";
    case MacFixIt::systemAudioDenied: return systemAudioDeniedDetail;
    case MacFixIt::notificationsDenied: return notificationsDeniedDetail;
    case MacFixIt::notificationsNotDetermined: return notificationsNotDeterminedDetail;
    case MacFixIt::calendarDenied: return "캘린더 회의 알림을 켜려면 캘린더 읽기를 허용해 주세요.";
  }
  return {};
}

std::string_view actionLabel(MacFixIt fixIt) {
  return fixIt == MacFixIt::notificationsNotDetermined ? allowLabel : openSettingsLabel;
}

std::optional<std::string_view> settingsURL(MacFixIt fixIt) {
  switch (fixIt) {
    case MacFixIt::microphoneDenied:
      return "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
    case MacFixIt::systemAudioDenied:
      return "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    case MacFixIt::notificationsDenied: return "x-apple.systempreferences:com.apple.Notifications-Settings.extension";
    case MacFixIt::notificationsNotDetermined: return std::nullopt;
    case MacFixIt::calendarDenied:
      return "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars";
  }
  return std::nullopt;
}

std::string_view silenceTitle(MacSilenceWarning warning) {
  switch (warning) {
    case MacSilenceWarning::systemSilent: return "상대 소리가 들리지 않아요";
    case MacSilenceWarning::micSilent: return "내 소리가 들리지 않아요";
    case MacSilenceWarning::bothSilent: return "아무 소리도 들리지 않아요";
  }
  return {};
}

std::string_view silenceDetail(MacSilenceWarning warning) {
  switch (warning) {
    case MacSilenceWarning::systemSilent:
      return "상대 목소리가 녹음되지 않을 수 있어요. 통화 소리가 이 컴퓨터 스피커로 나오는지 확인해 주세요.";
    case MacSilenceWarning::micSilent: return "마이크가 음소거됐거나 다른 장치를 쓰고 있을 수 있어요.";
    case MacSilenceWarning::bothSilent: return "마이크와 통화 소리를 모두 확인해 주세요. 녹음은 계속되고 있어요.";
  }
  return {};
}

}  // namespace kvz::MacPermissionCopy
