/*
 * Gets the connection and window ids from Qt, and atoms and root windows from the X server. Each
 * of the two server queries waits for its reply, copies one value out and frees the reply, so it
 * costs a round trip.
 */
#include "Platform/X11Requests.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace welm::X11Requests {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  // The 0 has the server create an unknown name, so XCB_ATOM_NONE means a failed request, not a
  // name nobody has used yet.
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t value = reply->atom;
  std::free(reply);
  return value;
}

xcb_window_t windowOf(QWidget& window) {
  // This call comes first because it makes the native window, and with it the handle asked for
  // next.
  const WId made = window.winId();
  const QWindow* handle = window.windowHandle();
  return static_cast<xcb_window_t>(handle != nullptr ? handle->winId() : made);
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  if (reply == nullptr) return XCB_WINDOW_NONE;
  const xcb_window_t root = reply->root;
  std::free(reply);
  return root;
}

}  // namespace welm::X11Requests
