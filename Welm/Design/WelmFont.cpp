/*
 * Builds the application's fonts from named roles. Each role picks a size and weight, then goes
 * through the proportional or monospaced builder, and both share one helper that sets the family
 * list, pixel size and weight. Letter spacing is applied separately to a finished font.
 */
#include "Design/WelmFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <cmath>

namespace welm::WelmFont {

namespace {

// Folds five design weights into two, so medium text looks the same as regular, and heavy the same
// as semibold.
QFont::Weight installed(Weight weight) {
  switch (weight) {
    case Weight::regular:
    case Weight::medium:
      return QFont::Normal;
    case Weight::semibold:
    case Weight::bold:
    case Weight::heavy:
      return QFont::Bold;
  }
  // Reached only by a value outside the enumeration.
  return QFont::Normal;
}

QFont withFamilies(QStringList families, double size, Weight weight) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  // Qt takes whole pixel sizes; 14.08 (the wordmark) draws at 14.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setWeight(installed(weight));
  font.setKerning(true);
  return font;
}

}  // namespace

QFont make(double size, Weight weight) {
  return withFamilies({QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")},
                      size, weight);
}

QFont monospaced(double size, Weight weight) {
  QFont font = withFamilies({QStringLiteral("Noto Sans Mono CJK KR"), QStringLiteral("Noto Sans Mono"),
                             QStringLiteral("DejaVu Sans Mono")},
                            size, weight);
  // Replaces the sans-serif hint set by the helper, so even a substitute font should have
  // fixed-width digits.
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

QFont tracked(QFont font, double tracking) {
  // Absolute spacing adds a fixed number of pixels whatever the font size, unlike percentage
  // spacing.
  font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  return font;
}

QFont sectionTitle() { return make(15, Weight::semibold); }
QFont overline() { return make(11, Weight::semibold); }
QFont body() { return make(13, Weight::regular); }
QFont bodyMedium() { return make(13, Weight::medium); }
QFont caption() { return make(11, Weight::regular); }
QFont settingsCaption() { return make(11, Weight::regular); }
QFont title() { return make(20, Weight::bold); }
QFont lead() { return make(13, Weight::regular); }
QFont timer() { return monospaced(40, Weight::semibold); }
QFont noteTitle() { return make(30, Weight::heavy); }
QFont recordBlock() { return make(27, Weight::semibold); }
QFont captionMedium() { return make(11, Weight::medium); }

// Asks for families supporting the Korean writing system, so a font other than the design's own
// also counts.
bool hangulIsCovered() { return !QFontDatabase::families(QFontDatabase::Korean).isEmpty(); }

}  // namespace welm::WelmFont
