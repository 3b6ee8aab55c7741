#pragma once
// Whether Evolution Data Server can serve calendars here: its settings schemas are installed, its
// calendar factory can be started on the session bus and its source registry runs or can be
// started. Asked once, without blocking; false until the bus answers.
#include <QDBusConnection>
#include <QObject>

#include "Detection/CalendarStoreAvailability.h"

namespace welm {

class EdsCalendarAvailability final : public QObject, public CalendarStoreAvailability {
  Q_OBJECT

 public:
  static constexpr const char* kCalendarService = "org.gnome.evolution.dataserver.Calendar8";
  static constexpr const char* kSourcesService = "org.gnome.evolution.dataserver.Sources5";

  explicit EdsCalendarAvailability(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  bool isAvailable() const override { return available_; }
  bool isKnown() const { return known_; }

 signals:
  void answered(bool available);

 private:
  void ask(QDBusConnection bus);

  bool available_ = false;
  bool known_ = false;
};

}  // namespace welm
