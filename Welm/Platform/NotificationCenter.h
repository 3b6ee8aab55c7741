#pragma once
// The desktop's notification service as the hub and the note watcher use it: a table of
// categories with their actions, posting, whether notifications can be shown, and the user's
// responses. Main thread only.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

#include "Platform/NotificationCategory.h"
#include "Platform/NotificationError.h"
#include "Platform/NotificationRequest.h"

namespace welm {

class NotificationCenter : public QObject {
  Q_OBJECT

 public:
  enum class Authorization { authorized, denied };

  using QObject::QObject;

  // Replaces the whole table of categories; later posts use the new one.
  virtual void registerCategories(QList<NotificationCategory> categories) = 0;
  // Shows the notification; nothing on success, else why not (also logged). Never throws.
  virtual QCoro::Task<std::optional<NotificationError>> post(NotificationRequest request) = 0;
  // Whether notifications can be shown now. Never throws.
  virtual QCoro::Task<Authorization> authorization() = 0;
  // Takes our notification of that identifier off the screen, if it is still there.
  virtual void withdraw(const QString& identifier) { Q_UNUSED(identifier); }
  // Takes every notification of ours still on the screen away (at quit).
  virtual void withdrawAll() {}

 signals:
  // The user clicked one of our notifications or one of its actions.
  void responded(const QString& category, const QVariantMap& userInfo);
};

}  // namespace welm
