#include "Render/RenderShotProviders.h"

namespace welm::RenderUICLI {

std::vector<ShotProvider> shotProviders() {
  // Rows join as their views are built, in this order: menu, onboarding, sign-in, note, caption.
  return {};
}

}  // namespace welm::RenderUICLI
