/*
 * Writes one window property over the X11 connection Qt already holds; on another Qt platform
 * there is no such connection and the call returns without effect.
 */
#include "Platform/X11Workspaces.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace welm::X11Workspaces {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t value = reply->atom;
  std::free(reply);
  return value;
}

}  // namespace

void showOnAll(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
  if (desktop == XCB_ATOM_NONE) return;
  const std::uint32_t all = 0xFFFFFFFF;  // EWMH: on all desktops
  // winId() creates the native window if the widget has none yet, so this can run before the first
  // show.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), desktop,
                      XCB_ATOM_CARDINAL, 32, 1, &all);
  // XCB only queues the request; the flush sends it now.
  xcb_flush(connection);
}

}  // namespace welm::X11Workspaces
