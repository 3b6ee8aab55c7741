#include "Design/WelmAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include "Design/WelmPalette.h"

namespace welm {

WelmAppearance& WelmAppearance::instance() {
  static WelmAppearance* appearance = new WelmAppearance;  // lives for the process
  return *appearance;
}

void WelmAppearance::setDark(bool dark) {
  if (dark_ == dark) return;
  dark_ = dark;
  apply();
}

void WelmAppearance::setReduceMotion(bool reduce) {
  if (reduceMotion_ == reduce) return;
  reduceMotion_ = reduce;
  emit changed();
}

void WelmAppearance::install() {
  if (installed_ || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  // Window lightness below the middle: the desktop runs a dark theme.
  desktopPaletteIsDark_ = QApplication::palette().color(QPalette::Window).lightness() < 128;
  installed_ = true;
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  apply();
}

void WelmAppearance::apply() {
  if (installed_) QApplication::setPalette(welmPalette(dark_));
  // Our widgets read the state when they paint; nothing holds a resolved colour, so an update is
  // all a switch needs.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    for (QWidget* widget : QApplication::allWidgets()) widget->update();
  }
  emit changed();
}

}  // namespace welm
