#include "Auth/SignInBody.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Auth/PairingCodeField.h"
#include "Auth/SignInSuccessView.h"
#include "Design/WelmButton.h"
#include "Design/WelmColor.h"
#include "Design/WelmFont.h"
#include "Design/WelmPrimaryButtonStyle.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmText.h"
#include "Design/WelmWordmark.h"
#include "KVZCore/Account/SignInCopy.h"

namespace welm {
namespace {

constexpr int kWidth = 380;
constexpr int kInset = 20;

QString copy(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// A one-point rule in the line colour.
class Divider : public QWidget {
 public:
  Divider() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), WelmColor::line().resolve()); }
};

// The stacked pages' height follows the page on show, not the taller of the two.
class PageHost : public QWidget {
 public:
  using QWidget::QWidget;
  QStackedLayout* stack = nullptr;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    QWidget* page = stack->currentWidget();
    return page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
  }
  QSize sizeHint() const override { return stack->currentWidget()->sizeHint(); }
  QSize minimumSizeHint() const override { return {0, 0}; }
};

void call(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

SignInBody::SignInBody(SignInSnapshot snapshot, QWidget* parent) : QWidget(parent) {
  setFixedWidth(kWidth);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kInset, kInset, kInset, kInset);
  outer->setSpacing(0);

  auto* host = new PageHost;
  pages_ = new QStackedLayout(host);
  host->stack = pages_;
  form_ = buildForm();
  success_ = new SignInSuccessView;
  pages_->addWidget(form_);
  pages_->addWidget(success_);
  outer->addWidget(host);
  outer->addStretch(0);

  connect(field_, &PairingCodeField::entryEdited, this, [this](const QString& text, int caret) {
    if (snapshot_.onCodeEdited) snapshot_.onCodeEdited(text, caret);
  });
  connect(field_, &PairingCodeField::submitted, this, [this] { call(snapshot_.onSubmit); });
  connect(apple_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onApple); });
  connect(google_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onGoogle); });
  connect(connect_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onSubmit); });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onCancelSignIn); });
  connect(pairCancel_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onCancelSignIn); });
  success_->onStartRecording = [this] { call(snapshot_.onStartRecording); };
  success_->onClose = [this] { call(snapshot_.onClose); };

  // First fill: every row's visibility is set before the first layout.
  snapshot_.page = snapshot.page == SignInSnapshot::Page::form ? SignInSnapshot::Page::success
                                                               : SignInSnapshot::Page::form;
  apply(std::move(snapshot));
}

QWidget* SignInBody::buildForm() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  auto* header = new QVBoxLayout;
  header->setSpacing(6);
  header->addWidget(new WelmWordmark(24), 0, Qt::AlignLeft);
  header->addWidget(
      new WelmText(copy(kvz::SignInCopy::title), WelmFont::tracked(WelmFont::title(), -0.3), WelmColor::ink()));
  auto* subtitle = new WelmText(copy(kvz::SignInCopy::subtitle), WelmFont::lead(), WelmColor::inkSecondary());
  subtitle->setWraps(true);
  header->addWidget(subtitle);
  column->addLayout(header);

  // A vendor's logo is not ours to draw: the Apple button shows its text alone.
  apple_ = new WelmButton({QStringLiteral("Apple로 로그인"), {}}, std::make_shared<WelmPrimaryButtonStyle>(false, false));
  google_ = new WelmButton({QStringLiteral("Google로 로그인"), QStringLiteral("globe")},
                           std::make_shared<WelmSecondaryButtonStyle>(false));
  google_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(apple_);
  column->addWidget(google_);
  column->addWidget(new Divider);

  auto* code = new QVBoxLayout;
  code->setSpacing(6);
  code->addWidget(new WelmText(copy(kvz::SignInCopy::codeSectionTitle), WelmFont::bodyMedium(), WelmColor::ink()));
  hint_ = new WelmText(copy(kvz::SignInCopy::codeHint), WelmFont::caption(), WelmColor::inkSecondary());
  hint_->setWraps(true);
  code->addWidget(hint_);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  field_ = new PairingCodeField;
  connect_ = new WelmButton({copy(kvz::SignInCopy::connect), {}}, std::make_shared<WelmSecondaryButtonStyle>(false));
  row->addWidget(field_, 1, Qt::AlignVCenter);
  row->addWidget(connect_, 0, Qt::AlignVCenter);
  code->addLayout(row);
  column->addLayout(code);

  progress_ = new QProgressBar;
  progress_->setRange(0, 0);  // indeterminate
  progress_->setTextVisible(false);
  progress_->setFixedSize(120, 6);
  // The progress bar, and while a pairing request is in flight a cancel beside it.
  busyRow_ = new QWidget;
  auto* busy = new QHBoxLayout(busyRow_);
  busy->setContentsMargins(0, 0, 0, 0);
  busy->setSpacing(6);
  busy->addWidget(progress_, 0, Qt::AlignVCenter);
  busy->addStretch(1);
  pairCancel_ = new WelmButton({copy(kvz::SignInCopy::cancel), {}}, std::make_shared<WelmSecondaryButtonStyle>(true));
  busy->addWidget(pairCancel_, 0, Qt::AlignVCenter);
  column->addWidget(busyRow_);

  browserWait_ = new QWidget;
  auto* wait = new QHBoxLayout(browserWait_);
  wait->setContentsMargins(0, 0, 0, 0);
  wait->setSpacing(6);
  auto* waitText = new WelmText(copy(kvz::SignInCopy::finishInBrowser), WelmFont::caption(), WelmColor::inkSecondary());
  waitText->setWraps(true);
  cancel_ = new WelmButton({copy(kvz::SignInCopy::cancel), {}}, std::make_shared<WelmSecondaryButtonStyle>(true));
  wait->addWidget(waitText, 1, Qt::AlignVCenter);
  wait->addWidget(cancel_, 0, Qt::AlignVCenter);
  column->addWidget(browserWait_);

  error_ = new WelmText(QString(), WelmFont::caption(), WelmColor::red());
  error_->setWraps(true);
  column->addWidget(error_);
  return page;
}

void SignInBody::apply(SignInSnapshot snapshot) {
  const SignInSnapshot old = std::exchange(snapshot_, std::move(snapshot));
  const SignInSnapshot& now = snapshot_;
  bool resized = false;

  if (now.page != old.page) {
    pages_->setCurrentWidget(now.page == SignInSnapshot::Page::form ? form_ : static_cast<QWidget*>(success_));
    resized = true;
  }
  field_->setEntry(now.codeText, now.caret);
  if (connect_->isEnabled() != now.connectEnabled) connect_->setEnabled(now.connectEnabled);
  // The row's own content first: a row lays itself out when it is shown, and the window's height
  // is taken right after, before a later change inside the row would reach the form's layout.
  if (pairCancel_->isVisibleTo(busyRow_) != now.pairing) {
    pairCancel_->setVisible(now.pairing);
    resized = true;
  }
  if (busyRow_->isVisibleTo(form_) != now.working) {
    busyRow_->setVisible(now.working);
    resized = true;
  }
  if (browserWait_->isVisibleTo(form_) != now.waitingForBrowser) {
    browserWait_->setVisible(now.waitingForBrowser);
    resized = true;
  }
  const QString error = now.errorText.value_or(QString());
  if (error_->text() != error) {
    error_->setText(error);
    resized = true;
  }
  if (error_->isVisibleTo(form_) != now.errorText.has_value()) {
    error_->setVisible(now.errorText.has_value());
    resized = true;
  }
  success_->setLines(now.accountLine, now.minutesLine);
  if (success_->startButton()->isVisibleTo(success_) != now.canStartRecording) {
    success_->setCanStartRecording(now.canStartRecording);
    resized = true;
  }
  if (resized) {
    // The page host's size is cached by the outer layout: a row shown or hidden inside a page
    // reaches it only through the host's own geometry update.
    pages_->parentWidget()->updateGeometry();
    updateGeometry();
    emit contentResized();
  }
}

bool SignInBody::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A row whose content changed while it showed (the pairing's cancel going as the account is
  // read) settles its size only now: the window follows it here too, once per new height (the
  // window's own fitting asks for another layout pass).
  if (event->type() == QEvent::LayoutRequest) {
    const int height = heightForWidth(width());
    if (height != settledHeight_) {
      settledHeight_ = height;
      emit contentResized();
    }
  }
  return handled;
}

void SignInBody::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), WelmColor::paper().resolve()); }

void SignInBody::keyPressEvent(QKeyEvent* event) {
  // Return reaches here when the focused widget passes it on. Only the success page has a default
  // button: on the form, Return in the code field submits through the field and nothing else.
  const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (isReturn && snapshot_.page == SignInSnapshot::Page::success) {
    call(snapshot_.canStartRecording ? snapshot_.onStartRecording : snapshot_.onClose);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace welm
