#pragma once
// The floating caption panel's window: frameless, above other windows, never takes the focus or
// activates, translucent around its rounded card, dragged by its background. A window-manager
// close only asks to be hidden; the window is never closed or deleted while the application runs.
// It is as tall as its content, at most 60 % of its screen's available height, and keeps its
// bottom edge where it is when the content grows; its header never leaves the screens' available
// area, after growth or any move. Each time it is shown it asks again to stay out of the taskbar and
// pager and to be on every workspace, and it draws square corners where nothing blends it with what
// lies under it. The position it keeps in
// the user defaults (shortly after moves and on hide) is where it was placed or the user last put
// it, not where growth took it, so a restored panel the user never moved comes back exactly.
// Main thread only.
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "Platform/UserDefaults.h"

namespace welm {

class CaptionPanelBody;

class CaptionPanelWindow : public QWidget {
  Q_OBJECT

 public:
  CaptionPanelWindow(QWidget* content, CaptionPanelBody* body, UserDefaults defaults);

  static QString positionKey() { return QStringLiteral("windowFrame.welm.captions"); }
  // The position a previous run kept; (0, 0) and unreadable values count as none.
  static std::optional<QPoint> savedPosition(const UserDefaults& defaults);

  // The available geometries of the screens, as the placement takes them.
  static std::vector<QRect> availableScreens();

  // Takes the content's fitting height at the panel's width, under its screen's limit.
  void fitContent();
  // Puts the panel at `origin` before it is first shown, at the height it will have when shown,
  // and makes that the position kept.
  void place(QPoint origin);
  // The position kept: where the panel was placed or the user last moved it.
  QPoint keptPosition() const { return kept_; }
  // Moves the panel back so its whole header is on a screen.
  void keepHeaderOnScreen();
  void savePosition();

  void setVisible(bool visible) override;

 signals:
  void hideRequested();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CaptionPanelBody* body_;
  UserDefaults defaults_;
  // Runs once a move has settled: a drag is not fought while it goes on.
  void settle();
  // Our own moves, told apart from the user's by where they go: the window system reports each
  // of them later, one after another.
  void moveTo(QPoint point);
  // As fitContent; `keepTop` grows downwards instead.
  void fit(bool keepTop);

  QPoint kept_;
  std::vector<QPoint> ourMoves_;
  // Shortly after placement: the first layouts' growth keeps the top edge, so a restored position
  // stays where it was.
  bool settling_ = false;
  // Shown and not yet drawn: a move reported now is the window system mapping the window (an X11
  // window manager may first report it at the origin), not the user.
  bool mapping_ = false;

  QTimer saveLater_;
};

}  // namespace welm
