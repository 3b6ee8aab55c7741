/*
 * Lays out the success page once in the constructor, then changes only texts and visibility
 * through the setters. Clicks are passed on to the two public callbacks, which the owner may
 * assign at any time after construction. The layouts give the widgets their parents, so the view
 * owns everything it creates.
 */
#include "Auth/SignInSuccessView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Auth/SignInAccountLine.h"
#include "Design/WelmButton.h"
#include "Design/WelmCard.h"
#include "Design/WelmFont.h"
#include "Design/WelmPrimaryButtonStyle.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"
#include "KVZCore/Account/SignInCopy.h"

namespace welm {
namespace {

// Passes the size along because a string_view need not end in a null byte.
QString copy(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

SignInSuccessView::SignInSuccessView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  auto* heading = new QHBoxLayout;
  heading->setSpacing(6);
  heading->addWidget(new WelmSymbol(QStringLiteral("checkmark.circle.fill"), 20, WelmColor::green()), 0,
                     Qt::AlignVCenter);
  auto* connected =
      new WelmText(copy(kvz::SignInCopy::connected), WelmFont::tracked(WelmFont::title(), -0.3), WelmColor::ink());
  heading->addWidget(connected, 1, Qt::AlignVCenter);
  column->addLayout(heading);

  auto* card = new WelmCard;
  card->contentLayout()->setSpacing(2);
  account_ = new SignInAccountLine;
  card->contentLayout()->addWidget(account_);
  minutes_ = new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary());
  card->contentLayout()->addWidget(minutes_);
  column->addWidget(card);

  start_ = new WelmButton({copy(kvz::SignInCopy::startRecording), QStringLiteral("record.circle")},
                          std::make_shared<WelmPrimaryButtonStyle>(false, false));
  close_ = new WelmButton({copy(kvz::SignInCopy::close), {}}, std::make_shared<WelmSecondaryButtonStyle>(false));
  close_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(start_);
  column->addWidget(close_);
  // The callback is looked up at each click, so a later assignment takes effect, and an empty one
  // makes the click do nothing.
  connect(start_, &QAbstractButton::clicked, this, [this] {
    if (onStartRecording) onStartRecording();
  });
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (onClose) onClose();
  });
}

void SignInSuccessView::setCanStartRecording(bool can) {
  // Asks for visibility relative to this view. While the window is hidden, isVisible() would be
  // false for the button too, and a request to hide it would be skipped, leaving it to appear with
  // the window.
  if (start_->isVisibleTo(this) != can) start_->setVisible(can);
}

void SignInSuccessView::setLines(const QString& accountLine, const std::optional<QString>& minutesLine) {
  account_->setFullText(accountLine);
  minutes_->setText(minutesLine.value_or(QString()));
  // No value hides the row, so the layout gives it no space; a present but empty string would
  // still keep it.
  minutes_->setVisible(minutesLine.has_value());
}

}  // namespace welm
