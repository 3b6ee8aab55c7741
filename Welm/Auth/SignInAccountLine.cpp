/*
 * Keeps the whole text in fullText_ and gives the label only what fits its width. A new text, a
 * resize and a font change each elide again from the whole text, so a widened label regains the
 * characters it lost.
 */
#include "Auth/SignInAccountLine.h"

#include <QEvent>
#include <QFontMetrics>

#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"
#include "Design/WelmFont.h"

namespace welm {

SignInAccountLine::SignInAccountLine(QWidget* parent) : QLabel(parent) {
  // E-mail addresses and ids come from outside: never read as markup.
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFont(WelmFont::body());
  setWordWrap(false);
  // Ignored lets the layout make the line narrower than its size hint, so a long address does not
  // force the page wider.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto recolour = [this] {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, WelmColor::ink().resolve());
    setPalette(palette);
  };
  recolour();
  connect(&WelmAppearance::instance(), &WelmAppearance::changed, this, recolour);
}

void SignInAccountLine::setFullText(const QString& text) {
  if (fullText_ == text) return;
  fullText_ = text;
  setToolTip(text);
  elide();
  updateGeometry();
}

// Measures the whole text, not the elided one: a text 200 pixels wide asks for 202 even while the
// label is 120 wide.
QSize SignInAccountLine::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(fullText_) + 2, metrics.height()};
}

QSize SignInAccountLine::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void SignInAccountLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void SignInAccountLine::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) elide();
}

void SignInAccountLine::elide() {
  const QString shown = QFontMetrics(font()).elidedText(fullText_, Qt::ElideMiddle, std::max(width(), 1));
  if (text() != shown) setText(shown);
}

}  // namespace welm
