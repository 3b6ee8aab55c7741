#include "Platform/X11Workspaces.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

void showOnAll(QWidget& window) {
  xcb_connection_t* connection = x11Connection();
  if (connection == nullptr) return;
  const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
  if (desktop == XCB_ATOM_NONE) return;
  const std::uint32_t all = 0xFFFFFFFF;  // EWMH: on all desktops
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), desktop,
                      XCB_ATOM_CARDINAL, 32, 1, &all);
  xcb_flush(connection);
}

void keepOutOfTaskbar(QWidget& window) {
  xcb_connection_t* connection = x11Connection();
  if (connection == nullptr) return;
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t skipped[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  if (state == XCB_ATOM_NONE || skipped[0] == XCB_ATOM_NONE || skipped[1] == XCB_ATOM_NONE) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  // Merged into the states already there (the toolkit's "above"), each once.
  std::vector<xcb_atom_t> states;
  const auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64);
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  for (const xcb_atom_t wanted : skipped) {
    if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
  xcb_flush(connection);
}

}  // namespace welm::X11Workspaces
