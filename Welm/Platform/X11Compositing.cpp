/*
 * Finds out whether a compositing manager runs by asking the X server who owns the selection named
 * after the window's screen. The path goes from the window to its root, to the screen's number, to
 * the selection's atom. Where any answer is lacking the result is true, so only a reply that names
 * no owner gives false.
 */
#include "Platform/X11Compositing.h"

#include <QWidget>

#include <cstdlib>
#include <string>

#include "Platform/X11Requests.h"

namespace welm::X11Compositing {

namespace {

// The number of the screen whose root window is `root`; 0 when none matches.
int screenNumber(xcb_connection_t* connection, xcb_window_t root) {
  int number = 0;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it), ++number) {
    if (it.data->root == root) return number;
  }
  return 0;
}

}  // namespace

bool blendsWindow(QWidget& window) {
  xcb_connection_t* connection = X11Requests::connection();
  if (connection == nullptr) return true;
  const xcb_window_t root = X11Requests::rootOf(connection, X11Requests::windowOf(window));
  // On the second screen in the setup's list the number is 1 and the name _NET_WM_CM_S1. A root
  // that could not be read matches no screen and counts as screen 0.
  const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber(connection, root));
  const xcb_atom_t selection = X11Requests::atom(connection, name.c_str());
  if (selection == XCB_ATOM_NONE) return true;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (owner == nullptr) return true;
  const bool owned = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}

}  // namespace welm::X11Compositing
