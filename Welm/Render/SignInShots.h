#pragma once
// The render mode's pictures of the sign-in window: the empty form, a typed code, and the success
// page for a phone-code and an e-mail account. Drawn from snapshots alone: no client, no keyring,
// no settings and no request.
#include <vector>

#include "Render/RenderShot.h"

namespace welm {

std::vector<RenderUICLI::Shot> signInShots();

}  // namespace welm
