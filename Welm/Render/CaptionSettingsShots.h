#pragma once
// The render mode's two pictures of the captions settings tab (the sixth and seventh caption
// shots), drawn from fixed languages: no controller and no speech engine.
#include <vector>

#include "Render/RenderShot.h"

namespace welm {

std::vector<RenderUICLI::Shot> captionSettingsShots();

}  // namespace welm
