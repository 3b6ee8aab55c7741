/*
 * Stands in for the onboarding window: it reports the stored completion flag, and a request to
 * show the window is only logged.
 */
#include "Onboarding/UnbuiltOnboarding.h"

#include <QLoggingCategory>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcOnboarding, "co.quorvanelab.kvz.mac.Onboarding")
const QString kCompleteKey = QStringLiteral("kvz.mac.onboardingComplete");
}  // namespace

UnbuiltOnboarding::UnbuiltOnboarding(UserDefaults defaults, QObject* parent)
    : OnboardingPresenter(parent), defaults_(std::move(defaults)) {}

// A flag that was never stored counts as not complete.
bool UnbuiltOnboarding::isComplete() const { return defaults_.boolean(kCompleteKey).value_or(false); }

// The arguments are ignored and the flag stays unchanged.
void UnbuiltOnboarding::show(PermissionsController&, AuthController&, std::optional<kvz::MacOnboardingStep>,
                             SignInAction) {
  qCInfo(lcOnboarding, "the onboarding window is not built in this version");
}

}  // namespace welm
