/*
 * Hands reads to a reader with its own thread and gathers the reader's change reports into a
 * single signal, sent from this object's timer.
 */
#include "Detection/EdsCalendarStore.h"

#include <QLoggingCategory>

#include "Detection/EdsCalendarReader.h"

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcCalendar, "co.quorvanelab.kvz.Calendar")
}  // namespace

EdsCalendarStore::EdsCalendarStore(std::chrono::milliseconds readTimeout, QObject* parent) : CalendarStore(parent) {
  debounce_.setSingleShot(true);
  // Starting a running timer again puts its end off: with 300 ms, changes at 0, 100 and 200 ms
  // give one signal at about 500 ms.
  debounce_.setInterval(kChangeDebounce);
  connect(&debounce_, &QTimer::timeout, this, &CalendarStore::storeChanged);
  EdsCalendarReader::Options options;
  // The reader is joined in the destructor, so `this` outlives every call from its thread.
  options.onChange = [this] { QMetaObject::invokeMethod(&debounce_, "start", Qt::QueuedConnection); };
  options.log = [](const std::string& line) { qCWarning(lcCalendar, "%s", line.c_str()); };
  options.timeout = readTimeout;
  reader_ = std::make_unique<EdsCalendarReader>(std::move(options));
}

// Joins the reader's thread while `debounce_`, which its change handler uses, still exists.
EdsCalendarStore::~EdsCalendarStore() { reader_.reset(); }

void EdsCalendarStore::readEvents(double from, double to, Completion done) { reader_->read(from, to, std::move(done)); }

}  // namespace welm
