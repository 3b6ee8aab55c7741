/*
 * Maps each platform to its display name; a value outside the enum gives an empty view.
 */
#include "KVZCore/Detection/MeetingPlatform.h"

namespace kvz {

std::string_view displayName(MeetingPlatform platform) {
  switch (platform) {
    case MeetingPlatform::meet:
      return "Google Meet";
    case MeetingPlatform::zoom:
      return "Zoom";
    case MeetingPlatform::teams:
      return "Teams";
  }
  return {};
}

}  // namespace kvz
