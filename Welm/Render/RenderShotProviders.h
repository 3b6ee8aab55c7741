#pragma once
// The render mode's shot providers, in the order their pictures are drawn.
#include <vector>

#include "Render/RenderShot.h"

namespace welm::RenderUICLI {

std::vector<ShotProvider> shotProviders();

}  // namespace welm::RenderUICLI
