/*
 * Stores each call's argument in a public vector in call order; the coroutines await nothing, and
 * a post is stored even when it then returns the failure.
 */
#include "RecordingNotificationCenter.h"

namespace welm::test {

void RecordingNotificationCenter::registerCategories(QList<NotificationCategory> categories) {
  registrations.push_back(std::move(categories));
}

QCoro::Task<std::optional<NotificationError>> RecordingNotificationCenter::post(NotificationRequest request) {
  posts.push_back(std::move(request));
  co_return failure;
}

QCoro::Task<NotificationCenter::Authorization> RecordingNotificationCenter::authorization() {
  co_return Authorization::authorized;
}

}  // namespace welm::test
