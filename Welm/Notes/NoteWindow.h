#pragma once
// A top-level window of the notes: its title, its content, a minimum size, and a frame kept in the
// user defaults under "windowFrame.<name>" (written on close and shortly after moves and resizes).
// Without a restored frame it opens at its default size, centred on the screen's available area.
#include <QTimer>
#include <QWidget>

#include "Platform/UserDefaults.h"

namespace welm {

class NoteWindow : public QWidget {
  Q_OBJECT

 public:
  NoteWindow(const QString& title, const QString& frameName, QSize defaultSize, QWidget* content,
             UserDefaults defaults);

  // The key its frame is kept under.
  static QString frameKey(const QString& frameName) { return QStringLiteral("windowFrame.") + frameName; }
  // Shows the window, raises it and asks for focus (a compositor may refuse the last).
  void bringToFront();
  QWidget* content() const { return content_; }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void saveFrame();

  QString frameName_;
  QWidget* content_;
  UserDefaults defaults_;
  QTimer saveLater_;
  bool restored_ = false;
};

}  // namespace welm
