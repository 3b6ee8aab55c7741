#pragma once
// Runs the meeting detector: reads the calendar every 30 s and on each change of the store, looks
// every 2 s for a call program recording from the microphone, and hands the detector's prompts to
// the hub. Calendar reads are asynchronous with one in flight; a refresh meanwhile queues one more.
//
// Main thread; calendarAccessCompletion and the store's answers may come on any thread. The
// clock, timers, store, access, probe must outlive the controller.
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "Detection/CallAppLocator.h"
#include "Detection/CalendarEvent.h"
#include "Detection/CalendarStore.h"
#include "Detection/DetectionService.h"
#include "Platform/Courier.h"

namespace welm {

class AudioInputProbe;
class CalendarAccess;
class DetectionClock;
class RepeatingTimers;

class MeetingDetection final : public DetectionService {
  Q_OBJECT

 public:
  struct Dependencies {
    DetectionClock& clock;
    RepeatingTimers& timers;
    CalendarStore& store;
    CalendarAccess& access;
    AudioInputProbe& probe;
    ProcessTable processes;
    pid_t ownPid;
    std::chrono::milliseconds readTimeout{std::chrono::seconds(20)};
  };

  static constexpr std::chrono::milliseconds kCalendarInterval{30000};
  static constexpr std::chrono::milliseconds kMicrophoneInterval{2000};
  static constexpr double kLookBehindSeconds = 900;
  static constexpr double kLookAheadSeconds = 7200;
  static constexpr double kCurrentLeadSeconds = 300;

  MeetingDetection(kvz::DetectorSettings settings, Dependencies dependencies, QObject* parent = nullptr);

  void setPostPromptNotification(PromptHandler handler) override { onPrompt_ = std::move(handler); }
  void start() override;
  kvz::MeetingDetector& detector() override { return detector_; }
  void publish(std::optional<kvz::DetectorPrompt> prompt) override;
  kvz::DetectorSettings settings() const override { return detector_.settings; }
  void setSettings(const kvz::DetectorSettings& settings) override { detector_.settings = settings; }
  std::optional<kvz::MeetingEvent> currentEvent() const override;
  QString calendarAccess() const override { return calendarAccess_; }
  void requestCalendarAccess() override;

  // One calendar pass.
  void refresh();
  // One microphone pass.
  void checkMicrophone();
  // The answer of an access request. Any thread.
  void calendarAccessCompletion(bool granted, std::optional<QString> error);

  std::optional<std::string> micInUseAppName() const;
  const std::optional<kvz::DetectorPrompt>& lastPrompt() const { return lastPrompt_; }
  const std::vector<kvz::MeetingEvent>& lastEvents() const { return lastEvents_; }
  bool readInFlight() const { return readInFlight_; }

  // None for an all-day event, one without both times or without a meeting link.
  static std::optional<kvz::MeetingEvent> meetingEvent(const CalendarEvent& event);
  // The log rendering of a prompt, control characters escaped (titles are outside text).
  static std::string describe(const kvz::DetectorPrompt& prompt);

 private:
  void startRead();
  void finishRead(std::uint64_t read, CalendarStore::Answer answer);

  kvz::MeetingDetector detector_;
  Dependencies deps_;
  CallAppLocator locator_;
  PromptHandler onPrompt_;
  std::optional<kvz::DetectorPrompt> lastPrompt_;
  QString calendarAccess_;
  std::vector<kvz::MeetingEvent> lastEvents_;
  bool running_ = false;
  bool readInFlight_ = false;
  bool readQueued_ = false;
  std::uint64_t readCount_ = 0;  // numbers each read, so a late answer of an abandoned one is ignored
  Courier* const courier_ = new Courier(this);  // access answers to the main thread
};

}  // namespace welm
