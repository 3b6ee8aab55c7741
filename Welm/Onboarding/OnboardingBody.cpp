/*
 * Shows one onboarding step at a time in a column of fixed width: a top line, the heading and
 * text, the step's own block and the footer buttons. The constructor builds the blocks of all
 * steps once; apply stores a snapshot, sets the texts, shows the block of its step and fits the
 * height. A click only calls an action of the snapshot, and the display stays as it is until the
 * next apply. The handlers look the action up when clicked, so they use the latest snapshot.
 */
#include "Onboarding/OnboardingBody.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "Design/WelmButton.h"
#include "Design/WelmCard.h"
#include "Design/WelmFont.h"
#include "Design/WelmMark.h"
#include "Design/WelmPrimaryButtonStyle.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmStatusRow.h"
#include "Design/WelmText.h"
#include "Design/WelmWordmark.h"
#include "KVZCore/Onboarding/OnboardingCopy.h"
#include "KVZCore/Onboarding/OnboardingPlan.h"
#include "Onboarding/OnboardingDots.h"

namespace welm {

namespace {

using Step = kvz::OnboardingStep;
using kvz::Permission;

constexpr int kInset = 24;

// The length is passed along because a string_view need not end in a zero byte.
QString copy(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// An action may be empty, and calling an empty std::function would throw.
void call(const std::function<void()>& action) {
  if (action) action();
}

std::shared_ptr<const WelmButtonStyle> primaryStyle() { return std::make_shared<WelmPrimaryButtonStyle>(false, false); }
std::shared_ptr<const WelmButtonStyle> secondaryStyle() { return std::make_shared<WelmSecondaryButtonStyle>(false); }

// A capsule with a coloured dot and a short label: one audio channel.
class ChannelChip : public QWidget {
 public:
  ChannelChip(QString label, WelmColor dot) : label_(std::move(label)), dot_(dot) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label_);
  }

  QSize sizeHint() const override {
    const QFontMetricsF metrics(WelmFont::caption());
    // Padding, dot, gap, text, padding: a label 20 wide gives 9 + 7 + 5 + 20 + 9 = 50. paintEvent
    // repeats these offsets, so the two must change together.
    const double width = 9 + kDot + 5 + metrics.horizontalAdvance(label_) + 9;
    const double height = 3 + std::max<double>(metrics.height(), kDot) + 3;
    // Rounded up, since a fraction cut off here could clip the last letter.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so without the half-pixel inset half of the outline
    // would fall outside the widget. A chip 20 high gives bounds of 19 and a radius of 9.5.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, WelmColor::card().resolve());
    painter.strokePath(capsule, QPen(WelmColor::line().resolve(), 1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot_.resolve());
    // Centred by height: in a chip 20 high the dot starts at (20 - 7) / 2 = 6.5.
    painter.drawEllipse(QRectF(9, (height() - kDot) / 2.0, kDot, kDot));
    painter.setFont(WelmFont::caption());
    painter.setPen(WelmColor::ink().resolve());
    // The rectangle runs past the right edge, which does not matter for text aligned to its left.
    painter.drawText(QRectF(9 + kDot + 5, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
  }

 private:
  static constexpr double kDot = 7;
  QString label_;
  WelmColor dot_;
};

// Hands the new layout back through the reference so the caller can fill it; the block owns it.
// The block itself has no parent until it is added to a layout that belongs to a widget.
QWidget* plainBlock(QBoxLayout*& layout, int spacing) {
  auto* block = new QWidget;
  block->setAttribute(Qt::WA_TranslucentBackground);
  layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return block;
}

// The permission a step asks for, and what its row shows for each state.
struct PermissionStep {
  Permission state;
  QString symbol;
  kvz::FixIt deniedFixIt;
};

// The default case serves the microphone, and would do so for a step without a permission too, so
// fillPermission checks isPermissionStep first.
PermissionStep permissionOf(Step step, const kvz::Permissions& p) {
  switch (step) {
    case Step::notifications:
      return {p.notifications, QStringLiteral("bell"), kvz::FixIt::notificationsDenied};
    case Step::calendar:
      return {p.calendar, QStringLiteral("calendar"), kvz::FixIt::calendarDenied};
    default:
      // A missing sound server changes only the advice, not the state, so the row shows it only
      // when the microphone state is denied.
      return {p.microphone, QStringLiteral("mic"),
              p.soundServerMissing ? kvz::FixIt::soundServerMissing : kvz::FixIt::microphoneDenied};
  }
}

// deniedFixIt is read in the denied case alone. An unknown state leaves the switch and gets the
// last return, which says that the state could not be checked.
WelmStatusRow::Content permissionContent(const PermissionStep& step) {
  switch (step.state) {
    case Permission::granted:
      return {QStringLiteral("checkmark.circle.fill"), WelmColor::green(), QStringLiteral("허용했어요"), {}, {},
              {}};
    case Permission::denied:
      // Nothing was refused when no sound server runs.
      return {step.symbol, WelmColor::amber(),
              step.deniedFixIt == kvz::FixIt::soundServerMissing ? copy(kvz::PermissionCopy::title(step.deniedFixIt))
                                                                 : QStringLiteral("허용되지 않았어요"),
              copy(kvz::PermissionCopy::detail(step.deniedFixIt)), {}, {}};
    case Permission::notDetermined:
      return {step.symbol, WelmColor::inkSecondary(), QStringLiteral("아직 묻지 않았어요"), {}, {}, {}};
    case Permission::unknown:
      break;
  }
  return {step.symbol, WelmColor::inkSecondary(), QStringLiteral("확인하지 못했어요"), {}, {}, {}};
}

// Used both to show the permission block and to fill it, so the two cannot disagree about which
// steps have one.
bool isPermissionStep(Step step) {
  return step == Step::microphone || step == Step::notifications || step == Step::calendar;
}

// isHidden is the widget's own flag. isVisible would also be false for a shown child of a window
// that is not on screen yet, and the comparison would then be wrong.
void setShown(QWidget* widget, bool shown) {
  if (widget->isHidden() == shown) widget->setVisible(shown);
}

}  // namespace

OnboardingBody::OnboardingBody(OnboardingSnapshot snapshot, QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
  // The height is worked out for exactly this width, see contentHeight.
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kInset, kInset, kInset, kInset);
  column->setSpacing(20);

  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  top->addWidget(new WelmWordmark(24), 0, Qt::AlignVCenter);
  top->addStretch(1);
  dots_ = new OnboardingDots;
  top->addWidget(dots_, 0, Qt::AlignVCenter);
  column->addLayout(top);

  auto* header = new QVBoxLayout;
  header->setSpacing(10);
  title_ = new WelmText(QString(), WelmFont::tracked(WelmFont::title(), -0.3), WelmColor::ink());
  title_->setWraps(true);
  body_ = new WelmText(QString(), WelmFont::lead(), WelmColor::inkSecondary());
  body_->setWraps(true);
  body_->setLineSpacing(3);
  header->addWidget(title_);
  header->addWidget(body_);
  // The builders also set the inner widgets, such as ask_ and signInButton_, so they have to run
  // before the connections and nameBlocks.
  welcome_ = buildWelcome();
  permission_ = buildPermission();
  systemAudio_ = buildSystemAudio();
  signIn_ = buildSignIn();
  done_ = buildDone();
  // All blocks share one column. A hidden widget takes no room in a layout, so the shown block
  // sits right under the body text.
  for (QWidget* block : {welcome_, permission_, systemAudio_, signIn_, static_cast<QWidget*>(done_)}) {
    header->addWidget(block);
  }
  column->addLayout(header);
  // Takes the spare height when the content is lower than the body, which keeps the footer at the
  // bottom.
  column->addStretch(1);

  auto* footer = new QHBoxLayout;
  footer->setSpacing(10);
  primary_ = new WelmButton({}, primaryStyle());
  skip_ = new WelmButton({copy(kvz::OnboardingCopy::skipButton)}, secondaryStyle());
  footer->addWidget(primary_);
  footer->addWidget(skip_);
  column->addLayout(footer);

  connect(primary_, &QAbstractButton::clicked, this, [this] {
    call(snapshot_.step == Step::done ? snapshot_.onFinish : snapshot_.onNext);
  });
  // Skipping is the same action as going on: the step is left without asking for anything.
  connect(skip_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onNext); });
  // Runs onAsk whichever label fillPermission gave the button, also when it offers the system
  // settings.
  connect(ask_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onAsk); });
  connect(systemSettings_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onOpenSystemSettings); });
  connect(signInButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onSignIn); });
  nameBlocks();

  // Comes last because it writes to the widgets made above and measures the finished layout.
  apply(std::move(snapshot));
}

// The table copies the pointers as they are now, so each widget in it must exist before this runs.
void OnboardingBody::nameBlocks() {
  const std::pair<QWidget*, const char*> names[] = {
      {dots_, "dots"},
      {title_, "title"},
      {body_, "bodyText"},
      {welcome_, "welcomeBlock"},
      {channels_, "channelsText"},
      {permission_, "permissionBlock"},
      {permissionRow_, "permissionRow"},
      {ask_, "askButton"},
      {systemAudio_, "systemAudioBlock"},
      {systemAudioRow_, "systemAudioRow"},
      {systemSettings_, "systemSettingsButton"},
      {signIn_, "signInBlock"},
      {signInRow_, "signInRow"},
      {signInButton_, "signInButton"},
      {done_, "doneBlock"},
      {doneRow_, "doneRow"},
      {primary_, "primaryButton"},
      {skip_, "skipButton"},
  };
  for (const auto& [widget, name] : names) widget->setObjectName(QString::fromLatin1(name));
}

QWidget* OnboardingBody::buildWelcome() {
  auto* block = new QWidget;
  block->setAttribute(Qt::WA_TranslucentBackground);
  // The mark stands beside the texts, so this block needs a horizontal layout and cannot come from
  // plainBlock.
  auto* row = new QHBoxLayout(block);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // Aligned to the top, the mark stays level with the first line when the channel text wraps.
  row->addWidget(new WelmMark(34, false), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  channels_ = new WelmText(copy(kvz::OnboardingCopy::channels), WelmFont::caption(), WelmColor::inkSecondary());
  channels_->setWraps(true);
  texts->addWidget(channels_);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(10);
  chips->addWidget(new ChannelChip(QStringLiteral("나"), WelmColor::ink()));
  chips->addWidget(new ChannelChip(QStringLiteral("상대"), WelmColor::signal()));
  chips->addStretch(1);
  texts->addLayout(chips);
  // The stretch gives the texts all the width the mark leaves, and channels_ wraps within it.
  row->addLayout(texts, 1);
  return block;
}

QWidget* OnboardingBody::buildPermission() {
  QBoxLayout* layout = nullptr;
  QWidget* block = plainBlock(layout, 10);
  // One row and one button serve all three permission steps; both start empty and fillPermission
  // sets their content.
  permissionRow_ = new WelmStatusRow({});
  ask_ = new WelmButton({}, primaryStyle());
  layout->addWidget(permissionRow_);
  // The alignment keeps the button at its own width; without it the layout would be free to
  // stretch it across the block.
  layout->addWidget(ask_, 0, Qt::AlignLeft);
  return block;
}

QWidget* OnboardingBody::buildSystemAudio() {
  QBoxLayout* layout = nullptr;
  QWidget* block = plainBlock(layout, 10);
  // This content is fixed: apply changes only whether the button below the row is shown.
  systemAudioRow_ = new WelmStatusRow({QStringLiteral("speaker.wave.2"), WelmColor::signalText(),
                                       QStringLiteral("따로 묻지 않고 기본 출력의 소리를 담아요"),
                                       copy(kvz::OnboardingCopy::systemAudioDeniedHint), {}, {}});
  systemSettings_ = new WelmButton({copy(kvz::OnboardingCopy::openSystemSettingsButton)}, secondaryStyle());
  layout->addWidget(systemAudioRow_);
  layout->addWidget(systemSettings_, 0, Qt::AlignLeft);
  return block;
}

QWidget* OnboardingBody::buildSignIn() {
  QBoxLayout* layout = nullptr;
  QWidget* block = plainBlock(layout, 10);
  // Empty until fillSignIn first runs for the sign-in step.
  signInRow_ = new WelmStatusRow({});
  signInButton_ = new WelmButton({QStringLiteral("로그인 창 열기")}, secondaryStyle());
  layout->addWidget(signInRow_);
  layout->addWidget(signInButton_, 0, Qt::AlignLeft);
  return block;
}

WelmCard* OnboardingBody::buildDone() {
  auto* card = new WelmCard(WelmColor::card());
  // Set once here, as nothing on the last step depends on the snapshot but the block being shown.
  doneRow_ = new WelmStatusRow({QStringLiteral("checkmark.circle.fill"), WelmColor::green(),
                                QStringLiteral("트레이에서 바로 시작할 수 있어요"),
                                QStringLiteral("녹음을 멈추면 회의록이 만들어지고, 다 되면 알려드려요."), {}, {}});
  card->contentLayout()->addWidget(doneRow_);
  return card;
}

void OnboardingBody::apply(OnboardingSnapshot snapshot) {
  // Stored first because the helpers below read snapshot_. fit has to come last, since the texts
  // and the shown blocks decide the height.
  snapshot_ = std::move(snapshot);
  const Step step = snapshot_.step;
  // Only the microphone step changes its heading for a missing sound server; on the calendar step
  // the same flag has no effect.
  const bool noSoundServer = step == Step::microphone && snapshot_.permissions.soundServerMissing;
  title_->setText(copy(noSoundServer ? kvz::OnboardingCopy::soundServerTitle : kvz::OnboardingCopy::title(step)));
  body_->setText(copy(noSoundServer ? kvz::OnboardingCopy::soundServerBody : kvz::OnboardingCopy::body(step)));
  dots_->setStep(step);
  showBlocks();
  fillPermission();
  fillSignIn();
  fillFooter();
  fit();
}

void OnboardingBody::showBlocks() {
  const Step step = snapshot_.step;
  setShown(dots_, step != Step::welcome && step != Step::done);
  setShown(welcome_, step == Step::welcome);
  setShown(permission_, isPermissionStep(step));
  setShown(systemAudio_, step == Step::systemAudio);
  // Set on every step, but the button sits inside the system audio block and is seen only while
  // that block is.
  setShown(systemSettings_, snapshot_.canOpenSoundSettings);
  setShown(signIn_, step == Step::signIn);
  setShown(done_, step == Step::done);
}

void OnboardingBody::fillPermission() {
  // On other steps the row and button keep their last content, which stays unseen in the hidden
  // block.
  if (!isPermissionStep(snapshot_.step)) return;
  const PermissionStep permission = permissionOf(snapshot_.step, snapshot_.permissions);
  permissionRow_->setContent(permissionContent(permission));
  const bool canAsk = kvz::OnboardingPlan::canAsk(snapshot_.step, snapshot_.permissions);
  using namespace kvz::OnboardingCopy;
  ask_->setLabel({copy(canAsk ? allowButton : openSystemSettingsButton)});
  // Hidden once granted. Otherwise, with canAsk false and canOpenStepSettings true, it is shown
  // with the settings label; with both false there is nothing it could do, and it is hidden.
  setShown(ask_, permission.state != Permission::granted && (canAsk || snapshot_.canOpenStepSettings));
}

void OnboardingBody::fillSignIn() {
  if (snapshot_.step != Step::signIn) return;
  if (snapshot_.signedIn) {
    // The account label is outside text: WelmText draws it plain.
    signInRow_->setContent({QStringLiteral("checkmark.circle.fill"), WelmColor::green(), snapshot_.accountText,
                            snapshot_.minutesText, {}, {}});
  } else {
    signInRow_->setContent({QStringLiteral("person.crop.circle"), WelmColor::inkSecondary(),
                            QStringLiteral("아직 로그인하지 않았어요"), {}, {}, {}});
  }
  // Once signed in, only the row with the account and the minutes remains in the block.
  setShown(signInButton_, !snapshot_.signedIn);
}

void OnboardingBody::fillFooter() {
  using namespace kvz::OnboardingCopy;
  const Step step = snapshot_.step;
  const std::string_view label = step == Step::welcome ? startButton : step == Step::done ? finishButton : nextButton;
  primary_->setLabel({copy(label)});
  // The microphone step has no skip button, though its primary button still calls onNext.
  setShown(skip_, step != Step::welcome && step != Step::microphone && step != Step::done);
}

// Wrapped text needs more height the narrower it is, so the layout is asked for its height at
// kWidth; the result includes the margins.
int OnboardingBody::contentHeight() const { return layout()->totalHeightForWidth(kWidth); }

void OnboardingBody::fit() {
  // Layout items cache their widgets' heights until the widget itself asks again, and a hidden
  // body never gets the layout requests that would ask: a changed text must count at once.
  for (QWidget* child : findChildren<QWidget*>()) child->updateGeometry();
  // Nested layouts cache sums of their own, so they are cleared too before the column is measured.
  for (QLayout* nested : findChildren<QLayout*>()) nested->invalidate();
  layout()->invalidate();
  // kHeight is a lower bound: long text makes the body taller, and a later step with less content
  // brings it back.
  const int height = std::max(kHeight, contentHeight());
  // A fixed height is an equal minimum and maximum. Comparing both first avoids another layout
  // round when nothing changed.
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

// Paints the whole background, as automatic filling is off; the translucent blocks let this colour
// through.
void OnboardingBody::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), WelmColor::paper().resolve()); }

void OnboardingBody::keyPressEvent(QKeyEvent* event) {
  // Return reaches here from whichever child has the focus (our buttons pass it on): like a
  // default button, it presses the step's primary footer button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Goes through the button's clicked signal, so Return takes the same path as the mouse:
    // onFinish on the last step, onNext before it.
    primary_->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace welm
