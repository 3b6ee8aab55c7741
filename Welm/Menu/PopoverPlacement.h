#pragma once
// Where the popover goes: under (or over) the tray icon, else at the cursor, kept inside the
// available area of the screen it opens on. Pure, so every edge and screen can be tested.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace welm {

// `trayIcon` is the icon's global rectangle when the tray reports one (an empty rectangle counts as
// none). `screens` are the available geometries of all screens; the anchor's screen is the one that
// holds it, else the nearest. The popup opens below an anchor in the screen's upper half, above one
// in the lower half and beside an icon on a side panel, always inside the screen; a popup larger
// than the screen is cut to the screen's size.
QRect popoverPlacement(std::optional<QRect> trayIcon, QPoint cursor, QSize popup, const std::vector<QRect>& screens);

}  // namespace welm
