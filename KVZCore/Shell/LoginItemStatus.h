#pragma once
// The state of the app's start at login. Only `enabled` counts as on. The XDG autostart rule never
// gives `requiresApproval`; it stays for callers that explain an approval step.
namespace kvz {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

}  // namespace kvz
