#pragma once
// The stage the menu's status area is in.
namespace kvz {

enum class MenuStage { onboarding, signedOut, idle, recording, uploading, processing, noteReady, noteFailed };

}  // namespace kvz
