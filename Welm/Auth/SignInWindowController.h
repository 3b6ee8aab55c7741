#pragma once
// Owns the sign-in window. Title-bar close and Escape only hide it, keeping its state, but end a web
// sign-in that waits for the browser; the success page's buttons close and delete it, so the next
// show() builds a fresh form. Main thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace welm {

class AuthController;
class SignInView;

class SignInWindowController : public QObject {
  Q_OBJECT
 public:
  explicit SignInWindowController(QObject* parent = nullptr);
  ~SignInWindowController() override;

  // Shows the window, building it when there is none; an existing one is raised with its state.
  void show(AuthController& auth, std::function<void()> onStartRecording);

  // A recording runs (or ends): the success page offers a start only without one.
  void setRecording(bool recording);

  // The window while it exists.
  QWidget* window() const { return window_; }
  SignInView* view() const { return view_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build(AuthController& auth, std::function<void()> onStartRecording);
  void fitToContent();
  void discard();

  void cancelWaitingSignIn();

  QPointer<QWidget> window_;
  QPointer<AuthController> auth_;
  QPointer<SignInView> view_;
  bool recording_ = false;
};

}  // namespace welm
