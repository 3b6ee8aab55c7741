/*
 * Works out panel positions from rectangles alone, touching no window. captionPanelOrigin asks
 * captionPanelScreen whether a saved frame still overlaps a screen, then has
 * captionPanelKeptOnScreen pull it in. With no usable saved frame it falls back to the primary
 * screen.
 */
#include "Captions/CaptionPanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace welm {

namespace {

std::int64_t area(const QRect& rect) {
  return rect.isEmpty() ? 0 : static_cast<std::int64_t>(rect.width()) * rect.height();
}

std::int64_t squaredDistance(const QPoint& a, const QPoint& b) {
  const std::int64_t dx = a.x() - b.x();
  const std::int64_t dy = a.y() - b.y();
  return dx * dx + dy * dy;
}

// `value` within [low, high]; `low` when the range is empty.
int clamped(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}  // namespace

std::optional<QRect> captionPanelScreen(const QRect& panel, const std::vector<QRect>& screens) {
  std::optional<QRect> best;
  std::int64_t bestShared = 0;
  for (const QRect& screen : screens) {
    const std::int64_t shared = area(screen.intersected(panel));
    // Strictly greater, so a screen sharing nothing is never chosen and the earlier of two equal
    // ones wins.
    if (shared > bestShared) {
      best = screen;
      bestShared = shared;
    }
  }
  return best;
}

int captionPanelHeightLimit(const QRect& screen) {
  return static_cast<int>(std::floor(screen.height() * captionPanelHeightShare));
}

QPoint captionPanelKeptOnScreen(const QRect& panel, int keep, const std::vector<QRect>& screens) {
  if (screens.empty()) return panel.topLeft();
  // Only this top strip has to fit; the rest of the panel may hang below the screen.
  const QRect kept(panel.topLeft(), QSize(panel.width(), std::clamp(keep, 1, std::max(1, panel.height()))));
  for (const QRect& screen : screens) {
    if (screen.contains(kept)) return panel.topLeft();
  }
  std::optional<QRect> target = captionPanelScreen(panel, screens);
  if (!target) {
    target = *std::min_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
      return squaredDistance(a.center(), panel.center()) < squaredDistance(b.center(), panel.center());
    });
  }
  // Left plus width, as QRect's right() is one less. On a 1920 wide screen at 0, a 420 wide panel
  // at 1700 moves to 1500; one wider than the screen aligns to its left edge.
  return {clamped(panel.x(), target->left(), target->left() + target->width() - kept.width()),
          clamped(panel.y(), target->top(), target->top() + target->height() - kept.height())};
}

QPoint captionPanelOrigin(std::optional<QPoint> saved, QSize panel, const std::vector<QRect>& screens,
                          std::optional<QRect> primary) {
  if (saved && !saved->isNull()) {
    const QRect frame(*saved, panel);
    if (captionPanelScreen(frame, screens)) return captionPanelKeptOnScreen(frame, panel.height(), screens);
  }
  if (!primary) return {};
  // A 420 by 200 panel on a 1920 by 1040 area at (0, 0) goes to (750, 760).
  return {primary->x() + (primary->width() - panel.width()) / 2, primary->y() + primary->height() - 80 - panel.height()};
}

}  // namespace welm
