#include "Render/RenderShotProviders.h"

#include "Auth/SignInShots.h"
#include "Onboarding/OnboardingShots.h"

namespace welm::RenderUICLI {

std::vector<ShotProvider> shotProviders() {
  // Rows join as their views are built, in this order: menu, onboarding, sign-in, note, caption.
  return {
      &onboardingShots,
      &signInShots,
  };
}

}  // namespace welm::RenderUICLI
