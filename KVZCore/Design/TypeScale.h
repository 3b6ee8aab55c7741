#pragma once
// The point sizes and trackings of the type scale. The application's fonts repeat these values;
// the audits below read them.
namespace kvz::TypeScale {

inline constexpr double body = 13;
inline constexpr double caption = 11;
inline constexpr double sectionTitle = 15;
inline constexpr double overline = 11;
inline constexpr double bodyMedium = 13;
inline constexpr double lead = 13;
inline constexpr double captionMedium = 11;
inline constexpr double windowTitle = 15;
inline constexpr double title = 20;
inline constexpr double noteBody = 13;
inline constexpr double noteMeta = 11;
inline constexpr double emptyStateGlyph = 28;
inline constexpr double displayMinimum = 26;  // the smallest size the scale audit counts as display
inline constexpr double smallTimer = 15;
inline constexpr double timer = 40;
inline constexpr double noteTitle = 30;
inline constexpr int noteTitleLineLimit = 2;
inline constexpr double recordBlock = 27;
inline constexpr double statusSymbol = 12;
inline constexpr double wordmarkMark = 16;
inline constexpr double wordmarkWord = 14.08;  // 0.88 x the mark
inline constexpr double timerTracking = -1.6;
inline constexpr double noteTitleTracking = -1.2;
inline constexpr double recordBlockTracking = -0.8;
inline constexpr double smallLabelTracking = 0.6;

}  // namespace kvz::TypeScale
