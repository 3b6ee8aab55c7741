#include "Captions/CaptionPanelWindow.h"

#include <QCloseEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QScreen>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "Captions/CaptionPanelBody.h"
#include "Captions/CaptionPanelPlacement.h"
#include "Platform/X11Compositing.h"
#include "Platform/X11Workspaces.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcPanel, "co.quorvanelab.kvz.Captions")

}  // namespace

CaptionPanelWindow::CaptionPanelWindow(QWidget* content, CaptionPanelBody* body, UserDefaults defaults)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      body_(body),
      defaults_(std::move(defaults)) {
  setObjectName(QStringLiteral("captionPanel"));
  setWindowTitle(QString::fromUtf8("실시간 자막"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  saveLater_.setSingleShot(true);
  saveLater_.setInterval(300);
  connect(&saveLater_, &QTimer::timeout, this, &CaptionPanelWindow::settle);
  connect(body_, &CaptionPanelBody::contentChanged, this, [this] { fit(settling_); });
  fitContent();
}

void CaptionPanelWindow::place(QPoint origin) {
  // Measured as it will be drawn: before the first show the children are polished and laid out
  // only when shown, and a panel placed at that smaller height grew upwards from it.
  ensurePolished();
  for (QWidget* child : findChildren<QWidget*>()) child->ensurePolished();
  for (QLayout* nested : findChildren<QLayout*>()) nested->activate();
  layout()->activate();
  moveTo(origin);
  fitContent();
  keepHeaderOnScreen();
  kept_ = pos();
  // The first layouts after the show (polish, the recognizers coming up) take the panel to its
  // drawn height; only growth after that keeps the bottom edge.
  settling_ = true;
  QTimer::singleShot(1500, this, [this] { settling_ = false; });
}

void CaptionPanelWindow::moveTo(QPoint point) {
  ourMoves_.push_back(point);
  if (ourMoves_.size() > 16) ourMoves_.erase(ourMoves_.begin());
  move(point);
}

std::optional<QPoint> CaptionPanelWindow::savedPosition(const UserDefaults& defaults) {
  const QVariant value = defaults.value(positionKey());
  if (value.typeId() != QMetaType::QPoint) return std::nullopt;
  const QPoint point = value.toPoint();
  if (point.isNull()) return std::nullopt;
  return point;
}

std::vector<QRect> CaptionPanelWindow::availableScreens() {
  std::vector<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
  return screens;
}

void CaptionPanelWindow::fitContent() { fit(false); }

void CaptionPanelWindow::fit(bool keepTop) {
  std::optional<QRect> screen = captionPanelScreen(geometry(), availableScreens());
  if (!screen) {
    if (const QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->availableGeometry();
  }
  body_->setHeightLimit(screen ? captionPanelHeightLimit(*screen) : 0);
  const QSize size(CaptionPanelBody::panelWidth, body_->fittingHeight());
  if (size == this->size() && minimumSize() == size) return;
  const int bottom = y() + height();
  setFixedSize(size);
  if (!isVisible()) return;
  if (keepTop) {
    // Growing downwards never takes the footer off its screen.
    const int screenBottom = screen ? screen->y() + screen->height() : y() + size.height();
    if (y() + size.height() > screenBottom) moveTo({x(), std::max(screen->y(), screenBottom - size.height())});
    return;
  }
  moveTo({x(), bottom - size.height()});
  keepHeaderOnScreen();
}

void CaptionPanelWindow::keepHeaderOnScreen() {
  const QPoint kept = captionPanelKeptOnScreen(geometry(), body_->headerHeight(), availableScreens());
  if (kept != pos()) moveTo(kept);
}

void CaptionPanelWindow::settle() {
  // Another screen may allow another height.
  fitContent();
  keepHeaderOnScreen();
  // Where the user's drop ended up once the header was brought back onto a screen.
  kept_ = pos();
  savePosition();
}

void CaptionPanelWindow::savePosition() {
  saveLater_.stop();
  defaults_.setValue(positionKey(), kept_);
}

bool CaptionPanelWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Widgets shown for the first time are polished only now and may measure differently.
  if (event->type() == QEvent::LayoutRequest) fit(settling_);
  return handled;
}

void CaptionPanelWindow::setVisible(bool visible) {
  const bool showing = visible && !isVisible();
  if (showing) {
    // Read by the window manager when it maps the window.
    X11Workspaces::showOnAll(*this);
    X11Workspaces::keepOutOfTaskbar(*this);
    body_->setRoundedCorners(X11Compositing::blendsWindow(*this));
  }
  QWidget::setVisible(visible);
  // The states written above can miss: the toolkit shows a window whose "above" flag changed in a
  // new X11 window, and a manager drops them when it handles an earlier hide after they were
  // written. Asked for again once mapped, they hold.
  if (showing) X11Workspaces::askManagerAfterShow(*this, windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void CaptionPanelWindow::closeEvent(QCloseEvent* event) {
  // The panel is only ever hidden, through its controller, so the caption state stays right.
  event->ignore();
  emit hideRequested();
}

void CaptionPanelWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  mapping_ = true;
}

void CaptionPanelWindow::paintEvent(QPaintEvent* event) {
  mapping_ = false;
  QWidget::paintEvent(event);
}

void CaptionPanelWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) savePosition();
}

void CaptionPanelWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (mapping_ && isVisible() && std::find(ourMoves_.begin(), ourMoves_.end(), pos()) == ourMoves_.end()) {
    moveTo(kept_);
    return;
  }
  // Only a move we did not make (the user's drag) changes the position kept.
  if (!isVisible() || std::find(ourMoves_.begin(), ourMoves_.end(), pos()) != ourMoves_.end()) return;
  ourMoves_.clear();
  settling_ = false;
  kept_ = pos();
  saveLater_.start();
}

void CaptionPanelWindow::mousePressEvent(QMouseEvent* event) {
  // Presses reach here only from the background: buttons and selectable text take their own.
  if (event->button() != Qt::LeftButton || windowHandle() == nullptr) {
    QWidget::mousePressEvent(event);
    return;
  }
  if (!windowHandle()->startSystemMove()) qCDebug(lcPanel, "the window system does not move the caption panel");
  event->accept();
}

}  // namespace welm
