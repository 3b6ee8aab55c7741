#include "Onboarding/OnboardingController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

#include "Auth/AuthController.h"
#include "KVZCore/Onboarding/OnboardingPlan.h"
#include "Design/WelmButton.h"
#include "Menu/PermissionsController.h"
#include "Onboarding/OnboardingBody.h"
#include "Onboarding/OnboardingView.h"

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcOnboarding, "co.quorvanelab.kvz.Onboarding")
}  // namespace

OnboardingController::OnboardingController(UserDefaults defaults, QObject* parent)
    : OnboardingPresenter(parent),
      defaults_(std::move(defaults)),
      isComplete_(defaults_.boolean(QLatin1String(kCompleteKey)).value_or(false)) {}

OnboardingController::~OnboardingController() { delete window_.data(); }

void OnboardingController::show(PermissionsController& permissions, AuthController& auth,
                                 std::optional<kvz::OnboardingStep> start, SignInAction signIn) {
  if (window_) {
    // The window keeps the step it shows; the asked start step does not apply.
    bringForward();
    return;
  }
  kvz::OnboardingStep first = kvz::OnboardingStep::welcome;
  if (start) {
    first = *start;
  } else if (isComplete_) {
    first = kvz::OnboardingPlan::resumeStep(permissions.permissions(), auth.state().isSignedIn());
  }
  qCInfo(lcOnboarding, "opening the onboarding at %s", kvz::id(first).data());

  auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                          Qt::CustomizeWindowHint);
  window->setWindowTitle(QStringLiteral("웰름(Welm) 준비하기"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // Not resizable: the window is the body's size, which is 460 x 352 unless a step needs more.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  QPointer<OnboardingController> self(this);
  auto* view = new OnboardingView(permissions, auth, first, std::move(signIn), [self] {
    if (self) self->finish();
  });
  layout->addWidget(view);
  window->installEventFilter(this);
  window_ = window;
  view_ = view;

  layout->activate();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
  bringForward();
}

void OnboardingController::bringForward() {
  window_->show();
  window_->raise();
  // A compositor may refuse the focus; the window is shown and raised either way.
  window_->activateWindow();
}

bool OnboardingController::eventFilter(QObject* watched, QEvent* event) {
  // With no widget focused, keys go to the window itself: Return still presses the step's primary
  // button. A focused widget's Return is taken by the body before it gets here.
  if (watched == window_ && view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      view_->body()->primaryButton()->click();
      return true;
    }
  }
  return OnboardingPresenter::eventFilter(watched, event);
}

void OnboardingController::finish() {
  // Written and synced before anything else: a crash right after must not bring onboarding back.
  defaults_.setValue(QLatin1String(kCompleteKey), true);
  const bool wasIncomplete = !isComplete_;
  isComplete_ = true;
  qCInfo(lcOnboarding, "onboarding finished");
  if (QWidget* window = window_.data()) {
    window_ = nullptr;
    view_ = nullptr;
    window->hide();
    window->deleteLater();
  }
  if (wasIncomplete) emit changed();
}

}  // namespace welm
