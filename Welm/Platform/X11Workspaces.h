#pragma once
// Asks an X11 window manager to show a window on every workspace (EWMH's _NET_WM_DESKTOP
// 0xFFFFFFFF), to leave it out of the taskbar and the pager, and whether to keep it above the
// others. Elsewhere (Wayland, offscreen) these do nothing: there is no portable request.
class QWidget;

namespace welm::X11Workspaces {

// Call while the window is hidden: the manager reads the property when the window is mapped and
// drops it when the window is withdrawn. Main thread.
void showOnAll(QWidget& window);

// Adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to the window's states. Call while
// the window is hidden, for the same reason. Main thread.
void keepOutOfTaskbar(QWidget& window);

// Asks again, by message, for all of the above and for the "above" state as given. Call right
// after the window is shown: the manager applies the messages to the window it now manages,
// whatever became of the properties (written on an X11 window the toolkit then replaced, or
// dropped by the manager when it handled an earlier withdrawal after they were written). Main
// thread.
void askManagerAfterShow(QWidget& window, bool above);

}  // namespace welm::X11Workspaces
