#pragma once
// Where the caption panel goes and how tall it may be. Pure, so every screen layout can be tested;
// screens are given by their available geometries (the desktop's panels left out).
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace welm {

// The share of its screen's available height the panel may take.
inline constexpr double captionPanelHeightShare = 0.6;

// The screen that shares the most of `panel`; none when it lies on no screen.
std::optional<QRect> captionPanelScreen(const QRect& panel, const std::vector<QRect>& screens);

// The tallest the panel may be on `screen`.
int captionPanelHeightLimit(const QRect& screen);

// Where `panel` goes so that its top `keep` pixels (its header, or all of it) lie on one screen,
// moved as little as possible onto the screen sharing the most of it (the nearest when none does):
// the panel's own position when they already do, or when there is no screen.
QPoint captionPanelKeptOnScreen(const QRect& panel, int keep, const std::vector<QRect>& screens);

// The first position of a run. `saved` is the position kept from an earlier run; (0, 0) counts as
// none, and so does one where the panel would lie on no screen. A saved panel is moved onto the
// screen it is on, whole where it fits, so its header can always be reached. Otherwise the panel
// is centred on `primary` (the primary screen's available geometry) with its bottom edge 80 above
// that area's bottom; without a primary screen it stays at (0, 0).
QPoint captionPanelOrigin(std::optional<QPoint> saved, QSize panel, const std::vector<QRect>& screens,
                          std::optional<QRect> primary);

}  // namespace welm
