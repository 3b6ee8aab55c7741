#pragma once
// The type scale. A point of the design is one logical pixel; Korean text draws with Noto Sans CJK
// KR, which ships Regular and Bold only, so medium draws Regular and semibold or heavy draw Bold.
#include <QFont>
#include <QString>

namespace welm::WelmFont {

enum class Weight { regular, medium, semibold, bold, heavy };

QFont sectionTitle();
QFont overline();
QFont body();
QFont bodyMedium();
QFont caption();
QFont settingsCaption();
QFont title();
QFont lead();
// Digits take equal advances: the face is the monospaced one of the same family, so a running
// timer does not shift.
QFont timer();
QFont noteTitle();
QFont recordBlock();
QFont captionMedium();

// A font of the design's family at `size` points (one logical pixel each).
QFont make(double size, Weight weight);
// The same font with letter spacing `tracking` points added after every character.
QFont tracked(QFont font, double tracking);
// "Noto Sans Mono CJK KR": sheet labels and the sign-in code field.
QFont monospaced(double size, Weight weight = Weight::regular);

// Whether some installed font draws Hangul; without one Korean text shows as boxes.
bool hangulIsCovered();

}  // namespace welm::WelmFont
