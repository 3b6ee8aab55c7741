/*
 * While a LogCapture lives, its handler stores each Qt message in a file-wide list under a mutex
 * and then passes it to the handler that was installed before.
 */
#include "LogCapture.h"

#include <QLoggingCategory>
#include <QMutex>

namespace welm::test {

namespace {
QMutex mutex;
QStringList captured;
QtMessageHandler forwardTo = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  {
    // Held for the append only, so the handler forwarded to runs without this lock.
    QMutexLocker lock(&mutex);
    captured << QString::fromUtf8(context.category ? context.category : "default") + ": " + message;
  }
  if (forwardTo != nullptr) forwardTo(type, context, message);
}
}  // namespace

LogCapture::LogCapture() {
  {
    QMutexLocker lock(&mutex);
    // The list outlives each capture, so lines of an earlier one are dropped here.
    captured.clear();
  }
  QLoggingCategory::setFilterRules(QStringLiteral("co.quorvanelab.*=true"));
  previous_ = qInstallMessageHandler(collect);
  forwardTo = previous_;
}

LogCapture::~LogCapture() {
  qInstallMessageHandler(previous_);
  forwardTo = nullptr;
  QLoggingCategory::setFilterRules(QString());
}

QStringList LogCapture::lines() const {
  QMutexLocker lock(&mutex);
  return captured;
}

bool LogCapture::contains(const QString& needle) const {
  QMutexLocker lock(&mutex);
  for (const QString& line : captured) {
    if (line.contains(needle)) return true;
  }
  return false;
}

}  // namespace welm::test
