#pragma once
// Collects every Qt log message (all categories, all levels) while it lives, so tests can check
// what was logged and, above all, what was not.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace welm::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each entry is "<category>: <message>".
  QStringList lines() const;
  bool contains(const QString& needle) const;

 private:
  QtMessageHandler previous_;
};

}  // namespace welm::test
