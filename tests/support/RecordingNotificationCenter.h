#pragma once
// A notification center that keeps what it was given: the registered categories and every post.
// Posts can be made to fail.
#include <optional>
#include <vector>

#include "Platform/NotificationCenter.h"

namespace welm::test {

class RecordingNotificationCenter final : public NotificationCenter {
  Q_OBJECT
 public:
  using NotificationCenter::NotificationCenter;

  void registerCategories(QList<NotificationCategory> categories) override;
  QCoro::Task<std::optional<NotificationError>> post(NotificationRequest request) override;
  QCoro::Task<Authorization> authorization() override;

  std::vector<QList<NotificationCategory>> registrations;
  std::vector<NotificationRequest> posts;
  // Set: every later post fails with this error.
  std::optional<NotificationError> failure;
};

}  // namespace welm::test
