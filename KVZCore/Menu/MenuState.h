#pragma once
// The menu model as a pure function of the menu inputs, so every state of the popover can be
// produced from fixtures.
#include "KVZCore/Menu/MenuInputs.h"
#include "KVZCore/Menu/MenuModel.h"

namespace kvz::MenuState {

// Onboarding first, then signed out, then recording, then the job (or idle without one).
// elapsedSeconds, remainingMinutes and updateVersionAvailable never influence the model.
MenuModel derive(const MenuInputs& inputs);

}  // namespace kvz::MenuState
