#pragma once
// Builds the sign-in body's snapshots from the account controller and its own form state (the
// code field's entry and whether a sign-in from this view succeeded), and runs the sign-ins.
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

#include "Auth/SignInSnapshot.h"
#include "KVZCore/Account/SignInCopy.h"
#include "KVZCore/Account/PairingCodeInput.h"

namespace welm {

class AuthController;
class SignInBody;

class SignInView : public QWidget {
  Q_OBJECT
 public:
  explicit SignInView(AuthController& auth, QString initialCode = {}, QWidget* parent = nullptr);

  std::function<void()> onStartRecording;
  std::function<void()> onClose;

  // A recording runs: the success page offers no start.
  void setRecording(bool recording);

  SignInBody* body() const { return body_; }
  SignInSnapshot snapshot();
  bool didSignIn() const { return didSignIn_; }

 private:
  enum class Operation { apple, google, code };

  void update();
  void submit();
  bool canPair() const;
  void start(Operation operation);
  QCoro::Task<void> runAndMark(Operation operation, QString code);

  AuthController& auth_;
  kvz::PairingCodeInput::Entry entry_;
  bool didSignIn_ = false;
  bool recording_ = false;
  SignInBody* body_;
};

}  // namespace welm
