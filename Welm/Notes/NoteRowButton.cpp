/*
 * Makes a whole row act as one button whose label is made of child widgets in a layout. The size
 * methods pass on the layout's answers, and paintEvent() draws only the selected look, which lies
 * under the children because a parent paints first.
 */
#include "Notes/NoteRowButton.h"

#include <QLayout>
#include <QPainter>

namespace welm {

NoteRowButton::NoteRowButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void NoteRowButton::setSelectedLook(std::optional<WelmColor> background, std::optional<WelmColor> bar) {
  background_ = background;
  bar_ = bar;
  update();
}

void NoteRowButton::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
  update();
}

// Reaches nested children too, but only those that exist now: a widget added later takes its own
// clicks until this is called again.
void NoteRowButton::letClicksThrough() {
  for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize NoteRowButton::sizeHint() const { return layout() != nullptr ? layout()->sizeHint() : QSize(); }
QSize NoteRowButton::minimumSizeHint() const { return layout() != nullptr ? layout()->minimumSize() : QSize(); }
bool NoteRowButton::hasHeightForWidth() const { return layout() != nullptr && layout()->hasHeightForWidth(); }
// Without a layout the answer is -1, Qt's value for no preferred height.
int NoteRowButton::heightForWidth(int width) const {
  return layout() != nullptr ? layout()->totalHeightForWidth(width) : -1;
}

void NoteRowButton::paintEvent(QPaintEvent*) {
  if (!selected_) return;
  QPainter painter(this);
  if (background_) painter.fillRect(rect(), background_->resolve());
  // Painted after the background, so the 3-pixel bar stays visible on top of it.
  if (bar_) painter.fillRect(QRect(0, 0, 3, height()), bar_->resolve());
}

}  // namespace welm
