/*
 * Turns the tray icon or the cursor into an anchor rectangle, picks the screen nearest to its
 * centre, and fits the popup into that screen's available area. The size is cut first, then the
 * position is chosen and clamped, so the result lies inside the area whenever a non-empty screen
 * exists.
 */
#include "Menu/PopoverPlacement.h"

#include <algorithm>
#include <limits>

namespace welm {
namespace {

constexpr int kGap = 4;  // between the icon and the popup

// Squared distance from `point` to the nearest point of `rect`.
long long distanceSquared(const QRect& rect, QPoint point) {
  // QRect::right() is the last column inside, so a point within the span gives 0. With left 0 and
  // right 1919, x = 1930 gives 11.
  const long long dx = point.x() < rect.left() ? rect.left() - point.x() : point.x() > rect.right() ? point.x() - rect.right() : 0;
  const long long dy = point.y() < rect.top() ? rect.top() - point.y() : point.y() > rect.bottom() ? point.y() - rect.bottom() : 0;
  return dx * dx + dy * dy;
}

// The first screen wins a tie, and empty ones are skipped; with none left the result is a null
// rectangle.
QRect screenFor(QPoint point, const std::vector<QRect>& screens) {
  QRect best;
  long long bestDistance = std::numeric_limits<long long>::max();
  for (const QRect& screen : screens) {
    if (screen.isEmpty()) continue;
    const long long distance = distanceSquared(screen, point);
    if (distance < bestDistance) {
      best = screen;
      bestDistance = distance;
    }
  }
  return best;
}

int clampInto(int start, int length, int areaStart, int areaLength) {
  // The max keeps the upper bound from falling below the lower one, which std::clamp requires.
  // Start 1900 with length 300 in an area of 0 to 1920 becomes 1620.
  return std::clamp(start, areaStart, areaStart + std::max(0, areaLength - length));
}

}  // namespace

QRect popoverPlacement(std::optional<QRect> trayIcon, QPoint cursor, QSize popup, const std::vector<QRect>& screens) {
  const QRect anchor = trayIcon && !trayIcon->isEmpty() ? *trayIcon : QRect(cursor, QSize(1, 1));
  const QRect area = screenFor(anchor.center(), screens);
  // With no usable screen there is nothing to clamp to: the popup keeps its full size directly
  // under the anchor.
  if (area.isEmpty()) return {anchor.bottomLeft() + QPoint(0, 1), popup};

  const QSize size(std::min(popup.width(), area.width()), std::min(popup.height(), area.height()));
  const QPoint centre = anchor.center();
  // An icon on a side panel lies beside the available area: open next to it, centred on it.
  if (centre.x() < area.left() || centre.x() > area.right()) {
    const int x = centre.x() < area.left() ? area.left() : area.right() + 1 - size.width();
    const int y = clampInto(centre.y() - size.height() / 2, size.height(), area.top(), area.height());
    return {QPoint(x, y), size};
  }
  const int x = clampInto(centre.x() - size.width() / 2, size.width(), area.left(), area.width());
  const bool below = centre.y() < area.center().y();
  // bottom() is the last row inside, hence the extra 1: an icon with top 0 and height 24 gives 23
  // + 1 + 4 = 28. Above an icon at top 1056, a popup 400 high starts at 652.
  const int wanted = below ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - size.height();
  const int y = clampInto(wanted, size.height(), area.top(), area.height());
  return {QPoint(x, y), size};
}

}  // namespace welm
