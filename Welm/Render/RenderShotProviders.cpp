#include "Render/RenderShotProviders.h"

#include "Auth/SignInShots.h"
#include "Menu/MenuShots.h"
#include "Notes/NoteShots.h"
#include "Render/CaptionShots.h"
#include "Onboarding/OnboardingShots.h"

namespace welm::RenderUICLI {

std::vector<ShotProvider> shotProviders() {
  // Rows join as their views are built, in this order: menu, onboarding, sign-in, note, caption.
  return {
      &menuShots,
      &onboardingShots,
      &signInShots,
      &noteShots,
      &captionShots,
  };
}

}  // namespace welm::RenderUICLI
