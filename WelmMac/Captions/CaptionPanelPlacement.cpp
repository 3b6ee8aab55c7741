#include "Captions/CaptionPanelPlacement.h"

namespace welm {

namespace {

// Enough of the panel to see it and drag it back by its background.
constexpr int kReachableWidth = 40;
constexpr int kReachableHeight = 20;

bool reachable(const QRect& panel, const std::vector<QRect>& screens) {
  for (const QRect& screen : screens) {
    const QRect shared = screen.intersected(panel);
    if (shared.width() >= kReachableWidth && shared.height() >= kReachableHeight) return true;
  }
  return false;
}

}  // namespace

QPoint captionPanelOrigin(std::optional<QPoint> saved, QSize panel, const std::vector<QRect>& screens,
                          std::optional<QRect> primary) {
  if (saved && !saved->isNull() && reachable(QRect(*saved, panel), screens)) return *saved;
  if (!primary) return {};
  return {primary->x() + (primary->width() - panel.width()) / 2, primary->y() + primary->height() - 80 - panel.height()};
}

}  // namespace welm
