#include "Render/RenderShotProviders.h"

#include "Auth/SignInShots.h"

namespace welm::RenderUICLI {

std::vector<ShotProvider> shotProviders() {
  // Rows join as their views are built, in this order: menu, onboarding, sign-in, note, caption.
  return {
      &signInShots,
  };
}

}  // namespace welm::RenderUICLI
