#pragma once
// The few X11 requests our windows make beside the toolkit's, on the toolkit's own connection so
// they keep their order with its requests. Nothing here without an X11 connection. Main thread.
#include <xcb/xcb.h>

class QWidget;

namespace welm::X11Requests {

// The application's X11 connection; null on Wayland and offscreen.
xcb_connection_t* connection();
// The atom of that name; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t atom(xcb_connection_t* connection, const char* name);
// The window's X11 window as it is now, made if it has none yet. Not QWidget::winId(): the xcb
// platform makes a new X11 window when it shows a window whose "stays on top" flag changed
// (Qt 6.4), and the widget keeps the id of the one that went.
xcb_window_t windowOf(QWidget& window);
// The root window of the screen `window` is on; XCB_WINDOW_NONE when the server does not answer.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window);

}  // namespace welm::X11Requests
