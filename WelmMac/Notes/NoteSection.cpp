/*
 * Lays out a note section as a vertical stack whose item 0 is the heading row and whose later
 * items are replaceable content. The section only refers to the snapshot, which must outlive it.
 */
#include "Notes/NoteSection.h"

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

void NoteSection::clearContent(QWidget* keep) {
  // Taking item 1 each time moves the rest up, until only the heading row is left.
  while (layout_->count() > 1) {
    QLayoutItem* item = layout_->takeAt(1);
    if (QWidget* widget = item->widget(); widget != nullptr && widget != keep) {
      // Deletion waits for the event loop, so the widget is hidden at once; a button may thus be
      // cleared from its own click.
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      delete inner;
    }
    delete item;
  }
}

}  // namespace welm
