#include "KVZCore/Permissions/MacFixItPlan.h"

namespace kvz::MacFixItPlan {

std::vector<MacFixIt> fixIts(const MacPermissions& permissions) {
  std::vector<MacFixIt> out;
  if (permissions.microphone == MacPermission::denied) out.push_back(MacFixIt::microphoneDenied);
  if (permissions.systemAudio == MacPermission::denied) out.push_back(MacFixIt::systemAudioDenied);
  if (permissions.notifications == MacPermission::denied) {
    out.push_back(MacFixIt::notificationsDenied);
  } else if (permissions.notifications == MacPermission::notDetermined) {
    out.push_back(MacFixIt::notificationsNotDetermined);
  }
  if (permissions.calendar == MacPermission::denied && permissions.calendarWanted) {
    out.push_back(MacFixIt::calendarDenied);
  }
  return out;
}

}  // namespace kvz::MacFixItPlan
