#include "Render/RenderShotProviders.h"

#include "Render/SignInShots.h"
#include "Render/MenuShots.h"
#include "Render/NoteShots.h"
#include "Render/CaptionShots.h"
#include "Render/OnboardingShots.h"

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
