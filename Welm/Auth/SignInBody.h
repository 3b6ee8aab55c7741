#pragma once
// The sign-in window's content, drawn only from a SignInSnapshot: the form page and the success
// page in one persistent widget. apply() updates it in place and never rebuilds a widget, so the
// code field keeps its focus and an open Korean composition.
#include <QWidget>

#include "Auth/SignInSnapshot.h"

class QProgressBar;
class QStackedLayout;

namespace welm {

class PairingCodeField;
class SignInSuccessView;
class WelmButton;
class WelmText;

class SignInBody : public QWidget {
  Q_OBJECT
 public:
  explicit SignInBody(SignInSnapshot snapshot = SignInSnapshot::form({}), QWidget* parent = nullptr);

  void apply(SignInSnapshot snapshot);
  const SignInSnapshot& snapshot() const { return snapshot_; }

  PairingCodeField* codeField() const { return field_; }
  WelmButton* appleButton() const { return apple_; }
  WelmButton* googleButton() const { return google_; }
  WelmButton* connectButton() const { return connect_; }
  WelmButton* cancelButton() const { return cancel_; }
  // Cancels a pairing request in flight.
  WelmButton* pairCancelButton() const { return pairCancel_; }
  QWidget* browserWaitRow() const { return browserWait_; }
  QProgressBar* progress() const { return progress_; }
  WelmText* errorText() const { return error_; }
  WelmText* codeHint() const { return hint_; }
  SignInSuccessView* successView() const { return success_; }
  QWidget* formPage() const { return form_; }

 signals:
  // The page, or a row shown under the form, changed: the window follows the new height.
  void contentResized();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* buildForm();

  SignInSnapshot snapshot_;
  // The height last announced after a layout pass.
  int settledHeight_ = -1;
  QStackedLayout* pages_;
  QWidget* form_;
  WelmText* hint_;
  PairingCodeField* field_;
  WelmButton* apple_;
  WelmButton* google_;
  WelmButton* connect_;
  QProgressBar* progress_;
  QWidget* busyRow_;
  WelmButton* pairCancel_;
  QWidget* browserWait_;
  WelmButton* cancel_;
  WelmText* error_;
  SignInSuccessView* success_;
};

}  // namespace welm
