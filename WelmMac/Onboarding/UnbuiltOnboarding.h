#pragma once
#include "Onboarding/OnboardingPresenter.h"
#include "Platform/UserDefaults.h"

namespace welm {

// The onboarding as long as its window is not built: complete when the stored flag says so.
class UnbuiltOnboarding final : public OnboardingPresenter {
  Q_OBJECT

 public:
  explicit UnbuiltOnboarding(UserDefaults defaults = UserDefaults::standard(), QObject* parent = nullptr);

  bool isComplete() const override;
  void show(PermissionsController& permissions, AuthController& auth,
            std::optional<kvz::MacOnboardingStep> start, SignInAction signIn) override;

 private:
  UserDefaults defaults_;
};

}  // namespace welm
