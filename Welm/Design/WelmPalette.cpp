/*
 * Maps the design tokens onto Qt's palette roles for one appearance. The colours are resolved
 * while the palette is built, so it does not follow a later switch between light and dark: that
 * takes another call with the other flag.
 */
#include "Design/WelmPalette.h"

#include "Design/WelmColor.h"
#include "KVZCore/Design/DesignTokens.h"

namespace welm {

QPalette welmPalette(bool dark) {
  namespace T = kvz::DesignTokens;
  const auto c = [dark](const kvz::ColorPair& pair) { return WelmColor(pair).resolve(dark); };
  QPalette palette;
  // Without a colour group, setColor writes the role for the active, inactive and disabled groups
  // alike.
  palette.setColor(QPalette::Window, c(T::paper));
  palette.setColor(QPalette::WindowText, c(T::ink));
  palette.setColor(QPalette::Base, c(T::surface));
  palette.setColor(QPalette::AlternateBase, c(T::card));
  palette.setColor(QPalette::Text, c(T::ink));
  palette.setColor(QPalette::PlaceholderText, c(T::inkSecondary));
  palette.setColor(QPalette::Button, c(T::card));
  palette.setColor(QPalette::ButtonText, c(T::ink));
  palette.setColor(QPalette::BrightText, c(T::signalText));
  // Selections swap the window's pair: paper text on ink.
  palette.setColor(QPalette::Highlight, c(T::ink));
  palette.setColor(QPalette::HighlightedText, c(T::paper));
  palette.setColor(QPalette::Link, c(T::signalText));
  palette.setColor(QPalette::ToolTipBase, c(T::surface));
  palette.setColor(QPalette::ToolTipText, c(T::ink));
  palette.setColor(QPalette::Light, c(T::surface));
  palette.setColor(QPalette::Midlight, c(T::card));
  palette.setColor(QPalette::Mid, c(T::line));
  palette.setColor(QPalette::Dark, c(T::line));
  palette.setColor(QPalette::Shadow, c(T::line));
  // Must follow the calls above, which would otherwise overwrite these disabled entries with full
  // ink.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    QColor dimmed = c(T::inkSecondary);
    palette.setColor(QPalette::Disabled, role, dimmed);
  }
  return palette;
}

}  // namespace welm
