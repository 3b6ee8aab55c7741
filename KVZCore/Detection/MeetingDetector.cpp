/*
 * Turns calendar ticks, microphone changes and sound levels into prompts, with state kept between
 * calls deciding whether an offer was already made. Start offers come only while not recording,
 * the end offer only while recording, so setRecording switches between the two. levels also reads
 * callAppHoldsInput, which micInputChanged maintains.
 */
#include "KVZCore/Detection/MeetingDetector.h"

#include <algorithm>

namespace kvz {

void MeetingDetector::setRecording(bool recording) {
  isRecording = recording;
  quietSince.reset();
  endPrompted = false;
}

std::optional<DetectorPrompt> MeetingDetector::calendarTick(const std::vector<MeetingEvent>& events, double now) {
  if (!settings.calendarEnabled || isRecording) return std::nullopt;
  std::vector<const MeetingEvent*> due;
  for (const MeetingEvent& event : events) {
    if (now >= event.startsAt - settings.calendarLeadSeconds && now <= event.startsAt + settings.calendarGraceSeconds &&
        now < event.endsAt) {
      due.push_back(&event);
    }
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const MeetingEvent* a, const MeetingEvent* b) { return a->startsAt < b->startsAt; });
  for (const MeetingEvent* event : due) {
    // The insert both tests and marks the key: an event already offered falls through to the next
    // due one, and the remaining ones wait for a later tick.
    if (promptedEvents.insert(event->key()).second) {
      return DetectorPrompt::startForEvent(event->id, event->title, event->platform, event->startsAt);
    }
  }
  return std::nullopt;
}

void MeetingDetector::keepPrompted(const std::vector<MeetingEvent>& events) {
  std::set<std::string> present;
  for (const MeetingEvent& event : events) present.insert(event.key());
  std::erase_if(promptedEvents, [&](const std::string& key) { return !present.contains(key); });
}

std::optional<DetectorPrompt> MeetingDetector::micInputChanged(bool holds, const std::optional<std::string>& appName,
                                                              double now) {
  if (holds && appName) {
    // A hold regained after 59 seconds keeps the old mark and stays silent; after 60 it counts as
    // new.
    if (releasedAt && now - *releasedAt >= micRearmSeconds) micPromptedForThisHold = false;
    releasedAt.reset();
    callAppHoldsInput = true;
    if (settings.micInUseEnabled && !isRecording && !micPromptedForThisHold) {
      micPromptedForThisHold = true;
      return DetectorPrompt::startForMicInUse(*appName);
    }
    return std::nullopt;
  }
  // Only the first release report stamps the time, so repeated reports do not restart the wait.
  if (!releasedAt) releasedAt = now;
  if (now - *releasedAt >= micRearmSeconds) micPromptedForThisHold = false;
  callAppHoldsInput = false;
  return std::nullopt;
}

std::optional<DetectorPrompt> MeetingDetector::levels(float me, float other, double now) {
  const bool quiet = me <= settings.silenceThreshold && other <= settings.silenceThreshold;
  if (!isRecording || !quiet) {
    quietSince.reset();
    return std::nullopt;
  }
  if (!quietSince) quietSince = now;
  // Quiet time keeps adding up while a call application holds the microphone, so the offer can
  // come on the first quiet call after its release.
  if (settings.endOfCallEnabled && !endPrompted && now - *quietSince >= settings.silenceSeconds && !callAppHoldsInput) {
    endPrompted = true;
    return DetectorPrompt::endOfCall();
  }
  return std::nullopt;
}

double MeetingDetector::quietSeconds(double now) const {
  if (!quietSince) return 0;
  return std::max(0.0, now - *quietSince);
}

}  // namespace kvz
