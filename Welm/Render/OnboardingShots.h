#pragma once
// The render mode's pictures of the onboarding window: every step, and the microphone and
// notifications steps refused and the sign-in step signed in. Drawn from snapshots alone: no
// controller, bus or settings file is touched, and every action does nothing.
#include <vector>

#include "Render/RenderShot.h"

namespace welm {

std::vector<RenderUICLI::Shot> onboardingShots();

}  // namespace welm
