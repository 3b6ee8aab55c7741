#include "Detection/MeetingDetection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "Detection/AudioInputProbe.h"
#include "Detection/DetectionClock.h"
#include "Detection/RepeatingTimers.h"
#include "KVZCore/Detection/MeetingLink.h"
#include "Detection/CalendarAccess.h"
#include "Platform/SharedCourier.h"

Q_LOGGING_CATEGORY(lcDetection, "co.quorvanelab.kvz.Detection")

namespace welm {

namespace {

// Consent without a store is "restricted": the user allowed it, the desktop has nothing to read.
QString accessText(kvz::Permission permission) {
  switch (permission) {
    case kvz::Permission::notDetermined:
      return QStringLiteral("아직 묻지 않음");
    case kvz::Permission::denied:
      return QStringLiteral("사용할 수 없음");
    case kvz::Permission::granted:
      return QStringLiteral("허용됨");
    case kvz::Permission::unknown:
      break;
  }
  return QStringLiteral("알 수 없음");
}

std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
      out += buffer;
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

MeetingDetection::MeetingDetection(kvz::DetectorSettings settings, Dependencies dependencies, QObject* parent)
    : DetectionService(parent),
      detector_(settings),
      deps_(std::move(dependencies)),
      locator_(deps_.processes),
      calendarAccess_(QStringLiteral("확인하지 않음")) {}

void MeetingDetection::start() {
  if (running_) return;
  running_ = true;
  // The timers belong to this object, so no tick outlives it.
  deps_.timers.every(kCalendarInterval, this, [this] { refresh(); });
  deps_.timers.every(kMicrophoneInterval, this, [this] { checkMicrophone(); });
  connect(&deps_.store, &CalendarStore::storeChanged, this, &MeetingDetection::refresh);
  refresh();
  checkMicrophone();
}

void MeetingDetection::refresh() {
  const kvz::Permission permission = deps_.access.status();
  calendarAccess_ = accessText(permission);
  emit changed();
  // Nothing touches the store before consent or while calendar offers are off.
  if (!detector_.settings.calendarEnabled || permission != kvz::Permission::granted) return;
  if (readInFlight_) {
    readQueued_ = true;
    return;
  }
  startRead();
}

void MeetingDetection::startRead() {
  readInFlight_ = true;
  const std::uint64_t read = ++readCount_;
  const double now = deps_.clock.now();
  QPointer<MeetingDetection> self(this);
  // A store that never answers must not stop the passes for good.
  QTimer::singleShot(deps_.readTimeout, this, [this, read] {
    if (!readInFlight_ || read != readCount_) return;
    qCWarning(lcDetection, "calendar read timed out");
    finishRead(read, std::nullopt);
  });
  deps_.store.readEvents(now - kLookBehindSeconds, now + kLookAheadSeconds,
                         [self, read, courier = sharedCourier()](CalendarStore::Answer answer) {
                           // Any thread: hop to the main thread, where the guard is checked.
                           courier->post([self, read, answer = std::move(answer)]() mutable {
                             if (self) self->finishRead(read, std::move(answer));
                           });
                         });
}

void MeetingDetection::finishRead(std::uint64_t read, CalendarStore::Answer answer) {
  if (!readInFlight_ || read != readCount_) return;  // a late answer of a read given up on
  readInFlight_ = false;
  if (!answer) {
    qCWarning(lcDetection, "calendar read failed; keeping %zu events", lastEvents_.size());
  } else {
    std::vector<kvz::MeetingEvent> events;
    for (const CalendarEvent& event : *answer) {
      if (auto meeting = meetingEvent(event)) events.push_back(std::move(*meeting));
    }
    lastEvents_ = std::move(events);
    detector_.keepPrompted(lastEvents_);
    // The tick runs at the answer's arrival, which may be well after the request.
    publish(detector_.calendarTick(lastEvents_, deps_.clock.now()));
    emit changed();
  }
  if (readQueued_) {
    readQueued_ = false;
    refresh();
  }
}

std::optional<kvz::MeetingEvent> MeetingDetection::meetingEvent(const CalendarEvent& event) {
  if (event.allDay || !event.startsAt || !event.endsAt) return std::nullopt;
  const auto platform = kvz::MeetingLink::platform({event.title, event.location, event.notes, event.url});
  if (!platform) return std::nullopt;
  return kvz::MeetingEvent{event.id.empty() ? event.itemId : event.id, event.title.value_or(""), *event.startsAt,
                           *event.endsAt, *platform};
}

void MeetingDetection::checkMicrophone() {
  const std::optional<std::string> name = micInUseAppName();
  publish(detector_.micInputChanged(name.has_value(), name, deps_.clock.now()));
}

std::optional<std::string> MeetingDetection::micInUseAppName() const {
  for (const AudioInputStream& stream : deps_.probe.inputStreams()) {
    if (stream.pid == deps_.ownPid) continue;  // our own recording is no call
    if (const auto app = locator_.find(stream)) return std::string(app->name);
  }
  return std::nullopt;
}

void MeetingDetection::publish(std::optional<kvz::DetectorPrompt> prompt) {
  if (!prompt) return;
  lastPrompt_ = prompt;
  qCInfo(lcDetection, "prompt: %s", describe(*prompt).c_str());
  emit changed();
  if (onPrompt_) onPrompt_(*prompt);
}

std::optional<kvz::MeetingEvent> MeetingDetection::currentEvent() const {
  const double now = deps_.clock.now();
  for (const kvz::MeetingEvent& event : lastEvents_) {
    if (now >= event.startsAt - kCurrentLeadSeconds && now < event.endsAt) return event;
  }
  return std::nullopt;
}

void MeetingDetection::requestCalendarAccess() {
  deps_.access.recordConsent();
  calendarAccessCompletion(deps_.access.status() == kvz::Permission::granted, std::nullopt);
}

void MeetingDetection::calendarAccessCompletion(bool granted, std::optional<QString> error) {
  QPointer<MeetingDetection> self(this);
  courier_->post([self, granted, error = std::move(error)] {
    if (!self) return;
    self->calendarAccess_ = granted ? QStringLiteral("허용됨") : QStringLiteral("허용되지 않음");
    if (error) qCCritical(lcDetection, "calendar access: %s", qUtf8Printable(*error));
    // Also when not granted: the text follows what is available ("사용할 수 없음" without a
    // store), not a refusal the user never made.
    self->refresh();
  });
}

std::string MeetingDetection::describe(const kvz::DetectorPrompt& prompt) {
  if (const auto* start = std::get_if<kvz::DetectorPrompt::StartForEvent>(&prompt.kind)) {
    // The title, like the attendees and the place, is the user's private data: the log (often the
    // journal, readable in plain text) gets only what identifies the event.
    const QString startsAt = QDateTime::fromMSecsSinceEpoch(std::llround(start->startsAt * 1000), Qt::UTC)
                                 .toString(Qt::ISODate);
    return "startForEvent(eventId: " + escaped(start->eventId) + ", startsAt: " + startsAt.toStdString() +
           ", platform: " + std::string(kvz::rawValue(start->platform)) + ")";
  }
  if (const auto* mic = std::get_if<kvz::DetectorPrompt::StartForMicInUse>(&prompt.kind)) {
    return "startForMicInUse(appName: " + escaped(mic->appName) + ")";
  }
  return "endOfCall";
}

}  // namespace welm
