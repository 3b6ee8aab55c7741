#pragma once
// The design system's own light/dark and reduce-motion state. Colours resolve against it at paint
// time, so a switch only has to repaint. Main thread only.
#include <QObject>

namespace welm {

class WelmAppearance : public QObject {
  Q_OBJECT

 public:
  static WelmAppearance& instance();

  bool isDark() const { return dark_; }
  bool reduceMotion() const { return reduceMotion_; }
  // A change repaints every widget in place and, once installed, replaces the application palette.
  void setDark(bool dark);
  void setReduceMotion(bool reduce);

  // Notes the lightness of the palette Qt found on the desktop, then puts the Fusion style and our
  // palette on the application so stock widgets follow the tokens. Needs a QApplication.
  void install();
  // Whether the desktop's own palette (as found before install) is dark; the fallback when the
  // settings portal gives no preference.
  bool desktopPaletteIsDark() const { return desktopPaletteIsDark_; }

 signals:
  void changed();

 private:
  WelmAppearance() = default;
  void apply();

  bool dark_ = false;
  bool reduceMotion_ = false;
  bool installed_ = false;
  bool desktopPaletteIsDark_ = false;
};

}  // namespace welm
