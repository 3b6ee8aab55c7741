#pragma once
// Whether a window's see-through parts show what lies under it. On X11 that takes a compositing
// manager, which owns the selection _NET_WM_CM_S<screen> (EWMH); without one the X server draws a
// translucent window's clear pixels as they are, black. Wayland compositors and the offscreen
// platform always blend. Main thread.
class QWidget;

namespace welm::X11Compositing {

bool blendsWindow(QWidget& window);

}  // namespace welm::X11Compositing
