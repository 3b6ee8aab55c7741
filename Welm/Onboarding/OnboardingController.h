#pragma once
// Owns the onboarding window and the stored flag that the first-run walk is finished. The close
// button only hides the window, which keeps its step; finish() stores the flag and deletes the
// window, so the next show() builds it anew. Main thread only.
#include <QPointer>
#include <QWidget>

#include "Onboarding/OnboardingPresenter.h"
#include "Platform/UserDefaults.h"

namespace welm {

class OnboardingView;

class OnboardingController final : public OnboardingPresenter {
  Q_OBJECT

 public:
  static constexpr const char* kCompleteKey = "kvz.mac.onboardingComplete";

  explicit OnboardingController(UserDefaults defaults = UserDefaults::standard(), QObject* parent = nullptr);
  ~OnboardingController() override;

  bool isComplete() const override { return isComplete_; }
  void show(PermissionsController& permissions, AuthController& auth, std::optional<kvz::OnboardingStep> start,
            SignInAction signIn) override;
  // Stores the flag (on disk before this returns), then drops the window.
  void finish();

  // The window while it exists, shown or hidden.
  QWidget* window() const { return window_; }
  OnboardingView* view() const { return view_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void bringForward();

  UserDefaults defaults_;
  bool isComplete_;
  QPointer<QWidget> window_;
  QPointer<OnboardingView> view_;
};

}  // namespace welm
