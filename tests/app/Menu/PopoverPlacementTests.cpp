/*
 * Checks where a popup opens for a given tray rectangle, cursor, popup size and list of usable
 * screen areas. Each table row is passed to one pure function, so no window or real screen is
 * needed. The rows cover panels on all four sides, the cursor as a fallback, oversized popups and
 * a second screen.
 */
#include <gtest/gtest.h>
#include <ostream>

#include "Menu/PopoverPlacement.h"

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// QRect, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "QRect(" << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height() << ")";
}
QT_END_NAMESPACE

namespace welm {
namespace {

// One 1920x1080 screen; the panels take 32 points at the top (a top bar) unless a case says otherwise.
const QRect kScreen(0, 32, 1920, 1048);
const QSize kPopup(300, 500);

TEST(PopoverPlacement, OpensAtTheIconOrCursorInsideTheScreen) {
  struct Case {
    const char* name;
    std::optional<QRect> tray;
    QPoint cursor;
    QSize popup;
    std::vector<QRect> screens;
    QRect expected;
  };
  // For the first row, QRect::center() gives x = (950 + 973) / 2 = 961, and 961 - 150 = 811; the
  // tray ends at 28, and a gap of 4 gives y = 32. In the right panel, 1890 - 4 - 300 = 1586 is cut
  // to 1880 - 300 = 1580. A cursor counts as one pixel: 40 + 1 + 4 = 45.
  const Case cases[] = {
      {"tray in a top bar, mid screen: centred below it", QRect(950, 4, 24, 24), {}, kPopup, {kScreen},
       QRect(811, 32, 300, 500)},
      {"tray at the top-right corner: clamped to the right edge", QRect(1890, 4, 24, 24), {}, kPopup, {kScreen},
       QRect(1620, 32, 300, 500)},
      {"tray in a bottom panel: above it", QRect(1700, 1052, 24, 24), {}, kPopup, {QRect(0, 0, 1920, 1048)},
       QRect(1561, 1052 - 4 - 500, 300, 500)},
      {"tray in a left panel: beside it, centred on it", QRect(8, 500, 24, 24), {}, kPopup, {QRect(40, 0, 1880, 1080)},
       QRect(40, 261, 300, 500)},
      {"tray in a right panel near the bottom: beside it, kept on screen", QRect(1890, 1040, 24, 24), {}, kPopup,
       {QRect(0, 0, 1880, 1080)}, QRect(1580, 580, 300, 500)},
      {"no tray geometry: at the cursor near the top-left", std::nullopt, {5, 40}, kPopup, {kScreen},
       QRect(0, 45, 300, 500)},
      {"an empty tray rectangle counts as none", QRect(), {5, 40}, kPopup, {kScreen}, QRect(0, 45, 300, 500)},
      {"cursor near the top-right", std::nullopt, {1915, 40}, kPopup, {kScreen}, QRect(1620, 45, 300, 500)},
      {"cursor near the bottom-left", std::nullopt, {3, 1075}, kPopup, {kScreen}, QRect(0, 1075 - 4 - 500, 300, 500)},
      {"cursor near the bottom-right", std::nullopt, {1918, 1078}, kPopup, {kScreen},
       QRect(1620, 1078 - 4 - 500, 300, 500)},
      {"a popup taller than the screen: cut to it, from its top", QRect(950, 4, 24, 24), {}, QSize(300, 1400),
       {kScreen}, QRect(811, 32, 300, 1048)},
      {"the second screen's tray: placed on the second screen", QRect(3800, 4, 24, 24), {}, kPopup,
       {kScreen, QRect(1920, 32, 1920, 1048)}, QRect(3540, 32, 300, 500)},
      {"cursor on a second screen stacked below", std::nullopt, {100, 1200}, kPopup,
       {kScreen, QRect(0, 1080, 1280, 1024)}, QRect(0, 1205, 300, 500)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popoverPlacement(c.tray, c.cursor, c.popup, c.screens), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace welm
