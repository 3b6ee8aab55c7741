#pragma once
// Where the caption panel goes when it is first shown. Pure, so every screen layout can be tested.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace welm {

// `saved` is the position kept from an earlier run; (0, 0) counts as none, and so does one where
// the panel would not lie on any of `screens` (their available geometries): a frameless panel off
// every screen could not be reached. Otherwise the panel is centred on `primary` (the primary
// screen's available geometry) with its bottom edge 80 above that area's bottom; without a primary
// screen it stays at (0, 0).
QPoint captionPanelOrigin(std::optional<QPoint> saved, QSize panel, const std::vector<QRect>& screens,
                          std::optional<QRect> primary);

}  // namespace welm
