#pragma once
// The state of the app's start at login. Only `enabled` counts as on.
namespace kvz {

enum class LoginItemStatus { notRegistered, enabled, notFound };

}  // namespace kvz
