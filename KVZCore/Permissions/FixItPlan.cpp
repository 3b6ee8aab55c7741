/*
 * Turns a snapshot of grants into an ordered list; the push order is the display order, and
 * FixItDisplay makes the first entry its card.
 */
#include "KVZCore/Permissions/FixItPlan.h"

namespace kvz::FixItPlan {

std::vector<FixIt> fixIts(const Permissions& permissions) {
  std::vector<FixIt> out;
  if (permissions.microphone == Permission::denied) {
    // The sound-server flag counts only while the microphone reads denied, and one entry replaces
    // the other.
    out.push_back(permissions.soundServerMissing ? FixIt::soundServerMissing : FixIt::microphoneDenied);
  }
  if (permissions.systemAudio == Permission::denied) out.push_back(FixIt::systemAudioDenied);
  if (permissions.notifications == Permission::denied) {
    out.push_back(FixIt::notificationsDenied);
  } else if (permissions.notifications == Permission::notDetermined) {
    out.push_back(FixIt::notificationsNotDetermined);
  }
  if (permissions.calendar == Permission::denied && permissions.calendarWanted) {
    out.push_back(FixIt::calendarDenied);
  }
  return out;
}

}  // namespace kvz::FixItPlan
