/*
 * Builds the account form's rows once, then shows or hides them as each snapshot arrives. The
 * constructor wires the buttons to whatever handlers the current snapshot holds, so apply can swap
 * the handlers without reconnecting anything.
 */
#include "Settings/AccountSettingsBody.h"

#include "Design/WelmButton.h"
#include "Design/WelmText.h"

namespace welm {

AccountSettingsBody::AccountSettingsBody(QWidget* parent)
    : SettingsForm(parent),
      account_(secondary(QString())),
      remaining_(secondary(QString())),
      signOut_(button(QStringLiteral("로그아웃"))),
      signIn_(button(QStringLiteral("로그인 창 열기"))) {
  // The account label may be an address from the backend: plain text, elided when too long.
  account_->setElide(Qt::ElideMiddle);
  addGroup();
  addRow(QStringLiteral("계정"), line({account_}));
  remainingRow_ = addRow(QStringLiteral("남은 시간"), line({remaining_}));
  subscriptionRow_ = addRow(QStringLiteral("구독"), line({secondary(QStringLiteral("구독은 폰 앱에서 관리해요."))}));
  signOutRow_ = addRow(QStringLiteral("로그아웃"),
                       column({signOut_, caption(QStringLiteral(
                                             "올리지 못한 녹음은 지워지지 않아요. 다시 로그인하면 올라가요."))}));
  signInRow_ = addRow(QStringLiteral("로그인"), line({signIn_}));

  connect(signOut_, &WelmButton::clicked, this, [this] {
    // Runs a copy, because signing out can lead to a redraw, and apply would then replace the
    // stored function while it is still running. An empty handler does nothing.
    if (const auto run = snapshot_.onSignOut) run();
  });
  connect(signIn_, &WelmButton::clicked, this, [this] {
    if (const auto run = snapshot_.onOpenSignIn) run();
  });
  // Gives the rows a defined state before the first real snapshot: signed out, with only the
  // account and sign-in rows showing.
  apply({});
}

void AccountSettingsBody::apply(AccountSettingsSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  account_->setText(snapshot_.accountLabel);
  remaining_->setText(snapshot_.remainingText.value_or(QString()));
  remainingRow_->setVisible(snapshot_.remainingText.has_value());
  subscriptionRow_->setVisible(snapshot_.signedIn);
  signOutRow_->setVisible(snapshot_.signedIn);
  signInRow_->setVisible(!snapshot_.signedIn);
}

}  // namespace welm
