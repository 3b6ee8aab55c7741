#include "Shell/RecordingTracker.h"

#include <QLoggingCategory>
#include <QPointer>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcTracker, "co.quorvanelab.kvz.Recorder")
}  // namespace

RecordingTracker::RecordingTracker(QObject* parent) : QObject(parent) {}

bool RecordingTracker::handle(Event event) {
  const bool wasSettled = lifecycle_.isSettled();
  if (!lifecycle_.handle(event)) {
    qCWarning(lcTracker, "recording event %s refused while %s", kvz::toString(event).c_str(),
              kvz::toString(lifecycle_.phase()).c_str());
    return false;
  }
  if (!wasSettled && lifecycle_.isSettled() && event != Event::closed) emit settled();
  return true;
}

void RecordingTracker::whenSettled(QObject* context, std::function<void()> then) {
  if (lifecycle_.isSettled()) {
    then();
    return;
  }
  // Queued: the event that settled it belongs to code that is still running. Another event may
  // have come in between, hence the second look.
  QPointer<RecordingTracker> self(this);
  connect(
      this, &RecordingTracker::settled, context,
      [self, context, then = std::move(then)]() mutable {
        if (self) self->whenSettled(context, std::move(then));
      },
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

}  // namespace welm
