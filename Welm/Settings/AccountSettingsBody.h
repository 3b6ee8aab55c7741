/*
 * Declares a form that keeps its widgets for its whole life and takes new state through apply. The
 * accessors hand out the live widgets, so what they show changes with the next snapshot.
 */
#pragma once
// The Account tab's form, drawn only from its snapshot and updated in place.
#include "Settings/AccountSettingsSnapshot.h"
#include "Settings/SettingsForm.h"

namespace welm {

class WelmButton;
class WelmText;

class AccountSettingsBody : public SettingsForm {
  Q_OBJECT

 public:
  explicit AccountSettingsBody(QWidget* parent = nullptr);

  void apply(AccountSettingsSnapshot snapshot);

  WelmText* accountText() const { return account_; }
  QWidget* remainingRow() const { return remainingRow_; }
  WelmText* remainingText() const { return remaining_; }
  QWidget* subscriptionRow() const { return subscriptionRow_; }
  QWidget* signOutRow() const { return signOutRow_; }
  WelmButton* signOutButton() const { return signOut_; }
  QWidget* signInRow() const { return signInRow_; }
  WelmButton* signInButton() const { return signIn_; }

 private:
  // Kept after drawing because the button handlers are looked up here at each click.
  AccountSettingsSnapshot snapshot_;
  WelmText* account_;
  WelmText* remaining_;
  WelmButton* signOut_;
  WelmButton* signIn_;
  // Filled in the constructor's body as the rows are added, so apply must not run before that.
  QWidget* remainingRow_;
  QWidget* subscriptionRow_;
  QWidget* signOutRow_;
  QWidget* signInRow_;
};

}  // namespace welm
