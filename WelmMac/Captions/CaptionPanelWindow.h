#pragma once
// The floating caption panel's window: frameless, above other windows, never takes the focus or
// activates, translucent around its rounded card, dragged by its background. A window-manager
// close only asks to be hidden; the window is never closed or deleted while the application runs.
// It is as tall as its content and keeps its bottom edge where it is when the content grows.
// Its position is kept in the user defaults, shortly after moves and on hide. Main thread only.
#include <QTimer>
#include <optional>
#include <QWidget>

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

  // Takes the content's fitting height at the panel's width.
  void fitContent();
  void savePosition();

 signals:
  void hideRequested();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CaptionPanelBody* body_;
  UserDefaults defaults_;
  QTimer saveLater_;
};

}  // namespace welm
