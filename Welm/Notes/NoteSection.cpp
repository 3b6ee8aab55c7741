#include "Notes/NoteSection.h"

#include <QApplication>
#include "Design/WelmFont.h"
#include "Notes/NoteLabel.h"

namespace welm {

NoteSection::NoteSection(const QString& heading, const NoteDetailSnapshot& snapshot, QWidget* parent)
    : QWidget(parent), snapshot_(snapshot), layout_(new QVBoxLayout(this)), headingRow_(new QHBoxLayout) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(10);
  headingRow_->setSpacing(6);
  auto* title = new NoteLabel(heading, WelmFont::tracked(WelmFont::sectionTitle(), -0.3), WelmColor::ink());
  title->setObjectName(QStringLiteral("sectionHeading"));
  headingRow_->addWidget(title, 0, Qt::AlignBaseline);
  layout_->addLayout(headingRow_);
}

void NoteSection::reveal(QWidget* root) {
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->setVisible(true);
  }
}

void NoteSection::rebuildContent(const std::function<void()>& build, QWidget* keep, bool shown) {
  ++rebuilds_;
  // A section holding the focus is rebuilt in place: hiding it would take the focus, and an
  // input-method composition with it, from the field the user types in.
  const QWidget* focus = QApplication::focusWidget();
  const bool hidden = isVisible() && !(focus != nullptr && isAncestorOf(focus));
  if (hidden) hide();
  clearContent(keep);
  build();
  // Shown again, the section shows what it holds in one pass, and so does a page of a shown window
  // that shows later. Off screen the new widgets must count in the sizes asked before the window
  // shows; beside the focus they must count at once.
  if (!hidden && !(window()->isVisible() && !isVisible())) reveal(this);
  setVisible(shown);
}

void NoteSection::clearContent(QWidget* keep) {
  while (layout_->count() > 1) {
    QLayoutItem* item = layout_->takeAt(1);
    if (QWidget* widget = item->widget(); widget != nullptr && widget != keep) {
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      delete inner;
    }
    delete item;
  }
}

}  // namespace welm
