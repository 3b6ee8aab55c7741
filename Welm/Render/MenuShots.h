#pragma once
// The render mode's 22 pictures of the popover, each MenuBody over a fixed snapshot made by the
// application's own snapshot rule from fixed menu inputs.
#include <vector>

#include "Render/RenderShot.h"

namespace welm {

std::vector<RenderUICLI::Shot> menuShots();

}  // namespace welm
