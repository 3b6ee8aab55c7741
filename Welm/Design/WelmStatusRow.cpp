/*
 * Lays out a status line from children that are built once, empty, and then filled by
 * `setContent`, which the constructor also uses for the first content. The row keeps its own copy
 * of the content, and the button's handler reads the action from there at click time, so new
 * content needs no new connection.
 */
#include "Design/WelmStatusRow.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <cmath>

#include "Design/WelmButton.h"
#include "Design/WelmFont.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"

namespace welm {

// The children have this row as parent, so Qt deletes them with it.
WelmStatusRow::WelmStatusRow(Content content, QWidget* parent)
    : QWidget(parent),
      symbol_(new WelmSymbol(QString(), 12, content.symbolTint, 14, this)),
      title_(new WelmText(QString(), WelmFont::bodyMedium(), WelmColor::ink(), this)),
      detail_(new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary(), this)),
      button_(new WelmButton({}, std::make_shared<WelmSecondaryButtonStyle>(false), this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  title_->setWraps(true);
  detail_->setWraps(true);

  // The symbol sits in a box one title line high, so it centres on the first line of text.
  auto* symbolBox = new QVBoxLayout;
  symbolBox->setContentsMargins(0, 0, 0, 0);
  const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(WelmFont::bodyMedium()).height()));
  // The width matches the 14-point frame given to the symbol in the constructor's initialisers.
  symbol_->setFixedSize(14, lineHeight);
  symbolBox->addWidget(symbol_);
  // Takes up the height left over when the texts wrap, so the symbol stays at the top.
  symbolBox->addStretch(1);

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  texts->addWidget(title_);
  texts->addWidget(detail_);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addLayout(symbolBox);
  row->addLayout(texts, 1);
  row->addSpacing(4);  // at least 4 points between the texts and the button
  row->addWidget(button_, 0, Qt::AlignTop);
  connect(button_, &QAbstractButton::clicked, this, [this] {
    if (content_.action) content_.action();
  });
  // Comes last: the initialisers still read `content.symbolTint` before this move, and
  // `setContent` needs all the children in place.
  setContent(std::move(content));
}

void WelmStatusRow::setContent(Content content) {
  content_ = std::move(content);
  symbol_->setName(content_.symbol);
  symbol_->setTint(content_.symbolTint);
  title_->setText(content_.title);
  detail_->setText(content_.detail.value_or(QString()));
  // Presence decides, not length: a detail that is set but empty stays visible, while an absent
  // one is hidden and takes no room in the layout.
  detail_->setVisible(content_.detail.has_value());
  // A label without an action, or an action without a label, leaves the button hidden.
  const bool hasAction = content_.actionLabel.has_value() && static_cast<bool>(content_.action);
  button_->setLabel({content_.actionLabel.value_or(QString())});
  button_->setVisible(hasAction);
  // Title "A" with detail "B" is announced as "A, B".
  setAccessibleName(content_.detail ? content_.title + QStringLiteral(", ") + *content_.detail : content_.title);
}

}  // namespace welm
