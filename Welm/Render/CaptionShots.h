#pragma once
// The render mode's pictures of the caption panel, drawn from fixture snapshots: no controller,
// no engine.
#include <vector>

#include "Render/RenderShot.h"

namespace welm {

std::vector<RenderUICLI::Shot> captionShots();

}  // namespace welm
