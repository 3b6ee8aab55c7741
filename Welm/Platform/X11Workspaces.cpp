/*
 * Tells the window manager how to treat a window in two ways: by properties written on the window
 * while it is hidden, and by client messages sent to the root window once it is shown. Both ways
 * start from the toolkit's X11 connection and look the window's id up afresh at each call, since
 * the toolkit may have replaced the X11 window in between. The requests are flushed at the end of
 * each function, and nothing is sent when the connection or a needed atom is lacking.
 */
#include "Platform/X11Workspaces.h"

#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/X11Requests.h"

namespace welm::X11Workspaces {

namespace {

using X11Requests::atom;

// EWMH: on all desktops; the actions of a _NET_WM_STATE message; a request from an application.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kFromApplication = 1;

// A client message to the window manager about `window`, as EWMH has applications send them.
void tellManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                 const std::array<std::uint32_t, 5>& data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  std::copy(data.begin(), data.end(), message.data.data32);
  // The event goes to the root window with the substructure masks because the window manager is
  // the client that selects those there; sent to the window itself it would reach the application
  // instead.
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
}

}  // namespace

void showOnAll(QWidget& window) {
  xcb_connection_t* connection = X11Requests::connection();
  if (connection == nullptr) return;
  const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
  if (desktop == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, X11Requests::windowOf(window), desktop,
                      XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
  // xcb only queues requests; without the flush the property could still sit in the buffer when
  // the window is mapped over the same connection.
  xcb_flush(connection);
}

void keepOutOfTaskbar(QWidget& window) {
  xcb_connection_t* connection = X11Requests::connection();
  if (connection == nullptr) return;
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t skipped[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  if (state == XCB_ATOM_NONE || skipped[0] == XCB_ATOM_NONE || skipped[1] == XCB_ATOM_NONE) return;
  const auto id = X11Requests::windowOf(window);
  // Merged into the states already there (the toolkit's "above"), each once.
  std::vector<xcb_atom_t> states;
  // The length is counted in 32-bit units, so up to 64 states are read.
  const auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64);
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
    // A window without the property answers with format 0 and no type; the list then stays empty
    // and only the two skip states are written.
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      // The value's length is in bytes and an atom takes four: a reply of 12 bytes holds three
      // atoms.
      states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  // With "above" and "skip taskbar" already set, only "skip pager" is added, and the write below
  // replaces the property with those three. A second call therefore changes nothing.
  for (const xcb_atom_t wanted : skipped) {
    if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());
  xcb_flush(connection);
}

void askManagerAfterShow(QWidget& window, bool above) {
  xcb_connection_t* connection = X11Requests::connection();
  if (connection == nullptr) return;
  const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t skipTaskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  const xcb_atom_t skipPager = atom(connection, "_NET_WM_STATE_SKIP_PAGER");
  const xcb_atom_t aboveState = atom(connection, "_NET_WM_STATE_ABOVE");
  const auto id = X11Requests::windowOf(window);
  const xcb_window_t root = X11Requests::rootOf(connection, id);
  // One missing atom stops all three messages, so the manager is never asked for just a part of
  // them.
  if (root == XCB_WINDOW_NONE || desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE ||
      skipPager == XCB_ATOM_NONE || aboveState == XCB_ATOM_NONE)
    return;
  // Sent after the toolkit's map request on the same connection, so the manager reads them after
  // it took the window on.
  tellManager(connection, root, id, desktop, {kAllDesktops, kFromApplication, 0, 0, 0});
  // A state message carries the action, up to two states and then the sender's kind, so one
  // message adds both skip states.
  tellManager(connection, root, id, state, {kStateAdd, skipTaskbar, skipPager, kFromApplication, 0});
  // "Above" needs a message of its own because its action varies: with `above` false it removes
  // the state, while the skip states are still added. The 0 stands for no second state.
  tellManager(connection, root, id, state, {above ? kStateAdd : kStateRemove, aboveState, 0, kFromApplication, 0});
  xcb_flush(connection);
}

}  // namespace welm::X11Workspaces
