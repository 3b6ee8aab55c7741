#pragma once
// What the Account settings tab shows, and what its buttons run.
#include <QString>

#include <functional>
#include <optional>

namespace welm {

struct AccountSettingsSnapshot {
  QString accountLabel;
  // Only while the account view is loaded.
  std::optional<QString> remainingText;
  bool signedIn = false;

  std::function<void()> onSignOut;
  std::function<void()> onOpenSignIn;
};

}  // namespace welm
