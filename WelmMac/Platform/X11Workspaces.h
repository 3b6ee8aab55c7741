#pragma once
// Asks an X11 window manager to show a window on every workspace (EWMH's _NET_WM_DESKTOP
// 0xFFFFFFFF). Elsewhere (Wayland, offscreen) it does nothing: there is no portable request.
class QWidget;

namespace welm::X11Workspaces {

// Call while the window is hidden: the manager reads the property when the window is mapped and
// drops it when the window is withdrawn. Main thread.
void showOnAll(QWidget& window);

}  // namespace welm::X11Workspaces
