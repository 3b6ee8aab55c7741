#pragma once
// What the hub, the menu and the detection settings tab use of meeting detection. Main thread.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "KVZCore/Detection/DetectorPrompt.h"
#include "KVZCore/Detection/DetectorSettings.h"
#include "KVZCore/Detection/MeetingDetector.h"
#include "KVZCore/Detection/MeetingEvent.h"

namespace welm {

class DetectionService : public QObject {
  Q_OBJECT

 public:
  using PromptHandler = std::function<void(const kvz::DetectorPrompt&)>;
  using QObject::QObject;

  // The hub's postPromptNotification: called with every prompt the detector raises.
  virtual void setPostPromptNotification(PromptHandler handler) = 0;
  // The first call starts the timers, the calendar-change watch and the first checks.
  virtual void start() = 0;
  // The live detector: the hub sets its recording state and feeds it the levels.
  virtual kvz::MeetingDetector& detector() = 0;
  // Records and logs a prompt and hands it to the prompt handler; none does nothing.
  virtual void publish(std::optional<kvz::DetectorPrompt> prompt) = 0;
  // The switches as the tab edits them; writing replaces the live detector's settings.
  virtual kvz::DetectorSettings settings() const = 0;
  virtual void setSettings(const kvz::DetectorSettings& settings) = 0;
  // The calendar meeting happening now (from 300 s before its start until its end), if any.
  virtual std::optional<kvz::MeetingEvent> currentEvent() const = 0;
  // A short text about the calendar access, for the detection tab.
  virtual QString calendarAccess() const = 0;
  // The user's allow click: stores the consent and answers with what is available.
  virtual void requestCalendarAccess() = 0;

 signals:
  void changed();
};

}  // namespace welm
