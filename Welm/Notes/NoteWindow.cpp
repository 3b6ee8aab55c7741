/*
 * Keeps a window's frame across runs: the constructor restores it or centres the window, each move
 * or resize restarts a 300 ms timer so that a long drag ends in one write, and closing writes at
 * once.
 */
#include "Notes/NoteWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace welm {

NoteWindow::NoteWindow(const QString& title, const QString& frameName, QSize defaultSize, QWidget* content,
                       UserDefaults defaults)
    : QWidget(nullptr, Qt::Window), frameName_(frameName), content_(content), defaults_(std::move(defaults)) {
  setObjectName(frameName);
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  // Content that asks for more (the notes list's 700 x 420) wins over the window's own minimum.
  setMinimumSize(QSize(420, 380).expandedTo(layout->minimumSize()));

  saveLater_.setSingleShot(true);
  saveLater_.setInterval(300);
  connect(&saveLater_, &QTimer::timeout, this, &NoteWindow::saveFrame);

  const QVariant saved = defaults_.value(frameKey(frameName));
  // restoreGeometry returns false for data it cannot read, so a missing value and a damaged one
  // both lead to the default frame.
  if (!(saved.canConvert<QByteArray>() && restoreGeometry(saved.toByteArray()))) {
    resize(defaultSize.expandedTo(minimumSizeHint()));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(), size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  // Set last, so that the moves and resizes made above do not start the save timer.
  restored_ = true;
}

void NoteWindow::bringToFront() {
  // Only the minimized bit is cleared, so a maximized window comes back maximized.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void NoteWindow::closeEvent(QCloseEvent* event) {
  // The pending save is dropped because the frame is written right here, whether or not the close
  // is then accepted.
  saveLater_.stop();
  saveFrame();
  QWidget::closeEvent(event);
  if (event->isAccepted()) emit closed();
}

void NoteWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (restored_ && isVisible()) saveLater_.start();
}

void NoteWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (restored_ && isVisible()) saveLater_.start();
}

void NoteWindow::saveFrame() { defaults_.setValue(frameKey(frameName_), saveGeometry()); }

}  // namespace welm
