#pragma once
// The tray's popover: a frameless popup window on the popover background holding one MenuBody.
// It closes when the user clicks elsewhere, as popups do.
#include <QWidget>
#include <optional>

#include "Menu/MenuSnapshot.h"

namespace welm {

class MenuBody;
class MenuScrollArea;

class MenuPopover : public QWidget {
  Q_OBJECT

 public:
  explicit MenuPopover(MenuSnapshot snapshot = {}, QWidget* parent = nullptr);

  MenuBody* body() const { return body_; }
  MenuScrollArea* scrollArea() const { return scroll_; }
  // Drawn at once while shown; while hidden only the latest is kept, drawn when it pops up.
  void setSnapshot(MenuSnapshot snapshot);
  // Shows the popup placed at the tray icon (when its rectangle is known) or the cursor.
  void popUp(std::optional<QRect> trayIcon);
  // Hides it when shown, else pops it up.
  void toggle(std::optional<QRect> trayIcon);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MenuBody* body_;
  MenuScrollArea* scroll_;
  std::optional<MenuSnapshot> pending_;
};

}  // namespace welm
