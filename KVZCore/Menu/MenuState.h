#pragma once
// The menu model as a pure function of the menu inputs, so every state of the popover can be
// produced from fixtures.
#include "KVZCore/Menu/MacMenuInputs.h"
#include "KVZCore/Menu/MacMenuModel.h"

namespace kvz::MacMenuState {

// Onboarding first, then signed out, then recording, then the job (or idle without one).
// elapsedSeconds, remainingMinutes and updateVersionAvailable never influence the model.
MacMenuModel derive(const MacMenuInputs& inputs);

}  // namespace kvz::MacMenuState
