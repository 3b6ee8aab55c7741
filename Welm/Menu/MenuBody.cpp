/*
 * Builds the content of the menu popover once as a fixed tree of widgets, then fills that tree
 * from a snapshot of the app's state. The build functions create the widgets and connect the
 * clicks. setSnapshot stores a new snapshot and runs the apply functions, which set texts, styles
 * and visibility without adding or removing sections. Cards that do not suit the current stage are
 * hidden, and the layout gives hidden widgets no room. Control flows back through the callbacks in
 * the stored snapshot, which clicks and keys look up at the moment they happen, so a later
 * snapshot can replace a callback without a new connection.
 */
#include "Menu/MenuBody.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Design/WelmButton.h"
#include "Design/WelmCard.h"
#include "Design/WelmFont.h"
#include "Design/WelmLevelMeter.h"
#include "Design/WelmLiveDot.h"
#include "Design/WelmPrimaryButtonStyle.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmStatusRow.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"
#include "Design/WelmWordmark.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "KVZCore/Design/DesignTokens.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Onboarding/OnboardingCopy.h"
#include "KVZCore/Permissions/PermissionCopy.h"
#include "Menu/MenuPlainButton.h"
#include "Menu/MenuProgressBar.h"

namespace welm {
namespace {

using kvz::MenuStage;

constexpr int kPadding = 14;
// Lines an outside text may take in the popover before it ends in "…".
constexpr int kMostTextLines = 3;

// Passes the length along with the pointer because a string_view need not end in a zero byte. The
// bytes are read as UTF-8, which the Korean texts need.
QString copy(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Snapshot callbacks may be left unset. Calling an empty std::function throws, so an unset one
// makes the click or key do nothing instead.
void call(const std::function<void()>& action) {
  if (action) action();
}

// A one-point rule in the line colour.
class Divider : public QWidget {
 public:
  // Only the height is fixed; the width comes from the layout the rule is placed in.
  Divider() { setFixedHeight(1); }

 protected:
  // The temporary painter lives until the end of this statement, so painting has ended before the
  // event returns. The colour is resolved at each paint and not kept from construction.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), WelmColor::line().resolve()); }
};

// Sets the object name and hands back the same pointer with its own type, so a widget can be
// created, named and stored in a member in one expression.
template <class Widget>
Widget* named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Wraps a layout in a plain widget so that a whole group can be shown, hidden or named at once.
// The widget takes ownership of the layout, and widgets added to the layout become its children.
// Margins are reset to zero here, so a caller that wants others has to set them after this call.
QWidget* container(QBoxLayout* layout, const char* name) {
  auto* widget = named(new QWidget, name);
  widget->setAttribute(Qt::WA_TranslucentBackground);
  layout->setContentsMargins(0, 0, 0, 0);
  widget->setLayout(layout);
  return widget;
}

// The layout has no parent yet: the caller must hand it to container() or add it to another
// layout, which then owns it.
QVBoxLayout* column(int spacing) {
  auto* layout = new QVBoxLayout;
  layout->setSpacing(spacing);
  return layout;
}

QHBoxLayout* row(int spacing) {
  auto* layout = new QHBoxLayout;
  layout->setSpacing(spacing);
  return layout;
}

WelmText* wrapping(WelmText* text) {
  text->setWraps(true);
  return text;
}

// Makes a new style object on each call. The first flag picks the recording look and the second
// the display look; the record button uses exactly one of them at a time, the other buttons
// neither.
std::shared_ptr<const WelmButtonStyle> primary(bool recording = false, bool display = false) {
  return std::make_shared<WelmPrimaryButtonStyle>(recording, display);
}

std::shared_ptr<const WelmButtonStyle> secondary() { return std::make_shared<WelmSecondaryButtonStyle>(false); }

// The switch has no default, so a compiler that checks enum switches can point out a new FixIt
// that has no symbol. The return after it covers a value outside the listed ones.
QString symbolFor(kvz::FixIt fixIt) {
  switch (fixIt) {
    case kvz::FixIt::microphoneDenied: return QStringLiteral("mic.slash");
    case kvz::FixIt::systemAudioDenied: return QStringLiteral("speaker.slash");
    case kvz::FixIt::notificationsDenied:
    case kvz::FixIt::notificationsNotDetermined: return QStringLiteral("bell.slash");
    case kvz::FixIt::calendarDenied: return QStringLiteral("calendar.badge.exclamationmark");
    case kvz::FixIt::soundServerMissing: return QStringLiteral("speaker.slash");
  }
  return QStringLiteral("exclamationmark.triangle.fill");
}

// Defined by exclusion: a stage added to MenuStage later counts as idle or beyond, and so gets the
// status card, unless it is listed here.
bool atLeastIdle(MenuStage stage) { return stage != MenuStage::onboarding && stage != MenuStage::signedOut; }

// Qt reports the main key as Key_Return and the keypad's as Key_Enter; both should trigger the
// default action.
bool isReturn(const QKeyEvent& event) { return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter; }

}  // namespace

// Adds the sections in their order from top to bottom, then applies the first snapshot. That call
// must stay last, because the apply functions use the member pointers without checking them and
// every section has to exist by then.
MenuBody::MenuBody(MenuSnapshot snapshot, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("menuBody"));
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(kWidth);
  // A click on an empty part of the popover gives the body the keyboard focus, so the shortcuts in
  // keyPressEvent work there, while the body itself stays out of the Tab order.
  setFocusPolicy(Qt::ClickFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  outer->setSpacing(10);
  // The height follows the content at the fixed width: a minimum taken from narrower wrapping
  // would leave gaps inside the cards.
  outer->setSizeConstraint(QLayout::SetNoConstraint);

  outer->addWidget(buildHeader());
  outer->addWidget(buildAccountRow());
  outer->addWidget(buildSignInCard());
  outer->addWidget(buildOnboardingCard());

  timer_ = named(new WelmText(QString(), WelmFont::tracked(WelmFont::timer(), -0.8), WelmColor::signalText()), "timer");
  outer->addWidget(timer_);
  outer->addWidget(buildRecordBlock());
  currentMeeting_ = named(new WelmText(QString(), WelmFont::caption(), WelmColor::signalText()), "currentMeeting");
  outer->addWidget(currentMeeting_);
  outer->addWidget(buildMeters());
  outer->addWidget(buildStatusCard());
  outer->addWidget(buildFixIts());

  // The symbol, the close label and the dismiss action are set here once. applyFixItsAndFlash
  // later changes only the title and carries the rest over.
  flashRow_ = new WelmStatusRow({QStringLiteral("info.circle"), WelmColor::inkSecondary(), {}, std::nullopt,
                                 QStringLiteral("닫기"), [this] { call(snapshot_.onDismissFlash); }});
  flashRow_->titleText()->setMaxLines(kMostTextLines);
  flashRow_->detailText()->setMaxLines(kMostTextLines);
  flashCard_ = named(new WelmCard, "flashCard");
  flashCard_->contentLayout()->addWidget(flashRow_);
  outer->addWidget(flashCard_);

  recentDivider_ = named(new Divider, "recentDivider");
  outer->addWidget(recentDivider_);
  outer->addWidget(buildRecentNotes());
  outer->addWidget(named(new Divider, "footerDivider"));
  outer->addWidget(buildFooter());

  // Moved only here, after the sections are built. The click handlers read snapshot_ and not this
  // parameter, so they do not depend on it.
  setSnapshot(std::move(snapshot));
}

QWidget* MenuBody::buildHeader() {
  auto* layout = row(6);
  auto* header = container(layout, "header");
  layout->addWidget(new WelmWordmark(16));
  headerDot_ = named(new WelmLiveDot(true, 7), "headerLiveDot");
  layout->addWidget(headerDot_);
  layout->addStretch(1);
  return header;
}

// One line with two texts of unequal rank: the minutes keep their full width and the account text
// gives way when there is not enough room for both.
QWidget* MenuBody::buildAccountRow() {
  auto* layout = row(6);
  accountRow_ = container(layout, "accountRow");
  layout->addWidget(new WelmSymbol(QStringLiteral("person.crop.circle"), 12, WelmColor::inkSecondary()));
  accountText_ = named(new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary()), "accountText");
  // Cutting in the middle keeps both the start and the end of a long account text readable.
  accountText_->setElide(Qt::ElideMiddle);
  accountText_->setMaxLines(1);
  // Ignored drops the text's own width from the layout's sums, so a long account cannot push the
  // minutes out of the fixed-width popover. The stretch of 1 below then gives it the width that is
  // left.
  accountText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(accountText_, 1);
  minutesText_ = named(new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary()), "accountMinutes");
  minutesText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  layout->addWidget(minutesText_);
  return accountRow_;
}

// The title and detail start empty and are filled by applyHeaderAndAccount from the model's status
// texts. Only the button's label is fixed.
QWidget* MenuBody::buildSignInCard() {
  signInCard_ = named(new WelmCard, "signInCard");
  QVBoxLayout* layout = signInCard_->contentLayout();
  signInTitle_ = wrapping(new WelmText(QString(), WelmFont::bodyMedium(), WelmColor::ink()));
  signInDetail_ = wrapping(new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary()));
  signInButton_ = named(new WelmButton({copy(kvz::MenuCopy::signInButton)}, primary()), "signInButton");
  layout->addWidget(signInTitle_);
  layout->addWidget(signInDetail_);
  layout->addWidget(signInButton_);
  connect(signInButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onSignIn); });
  return signInCard_;
}

// The body text is fixed, while the title and the button's label come from the model in
// applyHeaderAndAccount. The label is the model's record button title, since the record button
// itself is hidden during onboarding.
QWidget* MenuBody::buildOnboardingCard() {
  onboardingCard_ = named(new WelmCard(WelmColor::surface()), "onboardingCard");
  QVBoxLayout* layout = onboardingCard_->contentLayout();
  onboardingTitle_ = wrapping(new WelmText(QString(), WelmFont::bodyMedium(), WelmColor::ink()));
  layout->addWidget(onboardingTitle_);
  layout->addWidget(
      wrapping(new WelmText(copy(kvz::OnboardingCopy::welcomeBody), WelmFont::caption(), WelmColor::inkSecondary())));
  onboardingButton_ = named(new WelmButton({}, primary()), "onboardingButton");
  layout->addWidget(onboardingButton_);
  connect(onboardingButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onOnboarding); });
  return onboardingCard_;
}

// Starts with the look for starting a recording. applyRecording swaps the style and the label when
// the model turns it into a stop button; the click calls the same toggle in both cases.
QWidget* MenuBody::buildRecordBlock() {
  recordButton_ = named(new WelmButton({}, primary(false, true)), "recordButton");
  connect(recordButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onToggleRecord); });
  return recordButton_;
}

// The two level meters, the caption button and the silence warning share one container, so hiding
// it outside a recording takes all of them away, whatever their own visibility says.
QWidget* MenuBody::buildMeters() {
  auto* layout = column(6);
  meters_ = container(layout, "meters");
  micMeter_ = named(new WelmLevelMeter(QStringLiteral("나"), 0, WelmColor::ink(), false), "micMeter");
  systemMeter_ = named(new WelmLevelMeter(QStringLiteral("상대"), 0, WelmColor::signal(), false), "systemMeter");
  layout->addWidget(micMeter_);
  layout->addWidget(systemMeter_);

  auto* captions = row(6);
  captionRow_ = container(captions, "captionRow");
  // Must come after container(), which has just set the margins of this layout to zero.
  captions->setContentsMargins(0, 4, 0, 0);
  captionButton_ = named(new WelmButton({{}, QStringLiteral("captions.bubble")}, secondary()), "captionButton");
  captions->addWidget(captionButton_);
  captions->addStretch(1);
  layout->addWidget(captionRow_);
  connect(captionButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onToggleCaptions); });

  silenceCard_ = named(new WelmCard(WelmColor::amber().opacity(kvz::DesignTokens::strongWashAlpha)), "silenceCard");
  // Only the symbol and its colour are known here; applyRecording fills in the texts when there is
  // a warning. The row never gets an action.
  silenceRow_ = new WelmStatusRow({QStringLiteral("exclamationmark.triangle.fill"), WelmColor::amber(), {}, {}, {}, {}});
  silenceCard_->contentLayout()->addWidget(silenceRow_);
  layout->addWidget(silenceCard_);
  return meters_;
}

// Stacks the status line, the sign-in line, the progress bar and the action buttons in one card.
// All of them are created here, and applyStatusCard picks those that fit the stage.
QWidget* MenuBody::buildStatusCard() {
  statusCard_ = named(new WelmCard, "statusCard");
  QVBoxLayout* layout = statusCard_->contentLayout();

  // The icon sits in a box one title line high, so it centres on the first line.
  auto* line = row(6);
  auto* statusLine = container(line, "statusLine");
  auto* iconBox = new QHBoxLayout;
  iconBox->setContentsMargins(0, 0, 0, 0);
  iconBox->setSpacing(0);
  // The symbol and the live dot share one box, and applyStatusCard shows exactly one of them. The
  // box has a fixed size, so the texts beside it do not move when the two change places.
  statusSymbol_ = named(new WelmSymbol(QStringLiteral("mic"), 12, WelmColor::inkSecondary(), 14), "statusSymbol");
  statusDot_ = named(new WelmLiveDot(true, 9), "statusLiveDot");
  iconBox->addWidget(statusSymbol_, 0, Qt::AlignCenter);
  iconBox->addWidget(statusDot_, 0, Qt::AlignCenter);
  auto* iconFrame = new QWidget;
  iconFrame->setAttribute(Qt::WA_TranslucentBackground);
  iconFrame->setLayout(iconBox);
  // The font height can be fractional while a widget's size is in whole units. Rounding up, say
  // from 16.3 to 17, keeps the box from being shorter than the title line it is centred on.
  iconFrame->setFixedSize(14, static_cast<int>(std::ceil(QFontMetricsF(WelmFont::bodyMedium()).height())));
  line->addWidget(iconFrame, 0, Qt::AlignTop);
  auto* texts = column(2);
  statusTitle_ = named(wrapping(new WelmText(QString(), WelmFont::bodyMedium(), WelmColor::ink())), "statusTitle");
  statusDetail_ = named(wrapping(new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary())), "statusDetail");
  // Outside texts (a note's title, a server's reason) can be any length: the popover stays on
  // its screen, and the whole text is the tooltip.
  statusTitle_->setMaxLines(kMostTextLines);
  statusDetail_->setMaxLines(kMostTextLines);
  texts->addWidget(statusTitle_);
  texts->addWidget(statusDetail_);
  line->addLayout(texts, 1);
  layout->addWidget(statusLine);

  // Signed out while recording: the stage stays, and the sign-in is offered in a line of its own.
  auto* signIn = row(6);
  signInLine_ = container(signIn, "signInLine");
  signIn->addWidget(wrapping(new WelmText(copy(kvz::MenuCopy::signedOutWhileRecording), WelmFont::caption(),
                                          WelmColor::inkSecondary())),
                    1, Qt::AlignVCenter);
  auto* signInButton = named(new WelmButton({copy(kvz::MenuCopy::signInButton)},
                                            std::make_shared<WelmSecondaryButtonStyle>(true)),
                             "signInLineButton");
  signIn->addWidget(signInButton, 0, Qt::AlignVCenter);
  layout->addWidget(signInLine_);
  connect(signInButton, &QAbstractButton::clicked, this, [this] { call(snapshot_.onSignIn); });

  progress_ = named(new MenuProgressBar, "statusProgress");
  layout->addWidget(progress_);

  auto* actions = row(6);
  statusActions_ = container(actions, "statusActions");
  openNoteButton_ = named(new WelmButton({}, secondary()), "openNoteButton");
  retryButton_ = named(new WelmButton({copy(kvz::MenuCopy::retry)}, secondary()), "retryButton");
  subscriptionButton_ = named(new WelmButton({QStringLiteral("구독 안내 보기")}, secondary()), "subscriptionButton");
  dismissJobButton_ = named(new WelmButton({QStringLiteral("닫기")}, secondary()), "dismissJobButton");
  // The order in this list is the order on screen from left to right. The stretch after it keeps
  // the visible buttons together at the left edge.
  for (WelmButton* button : {openNoteButton_, retryButton_, subscriptionButton_, dismissJobButton_}) actions->addWidget(button);
  actions->addStretch(1);
  layout->addWidget(statusActions_);
  connect(openNoteButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onOpenNote); });
  connect(retryButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onRetry); });
  connect(subscriptionButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onSubscriptionHelp); });
  connect(dismissJobButton_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onDismissJob); });
  return statusCard_;
}

// One card explains the most pressing fix, and a plain button below it stands for the others and
// opens the full list of permissions. The row's content is empty until applyFixItsAndFlash fills
// it.
QWidget* MenuBody::buildFixIts() {
  auto* layout = column(6);
  fixIts_ = container(layout, "fixIts");
  auto* card = named(new WelmCard(WelmColor::amber().opacity(kvz::DesignTokens::washAlpha)), "fixItCard");
  fixItRow_ = new WelmStatusRow({{}, WelmColor::amber(), {}, {}, {}, {}});
  card->contentLayout()->addWidget(fixItRow_);
  layout->addWidget(card);

  moreFixIts_ = named(new MenuPlainButton, "moreFixItsButton");
  moreFixIts_->addLabelWidget(new WelmSymbol(QStringLiteral("lock.shield"), 11, WelmColor::amber(), 14));
  moreFixItsText_ = new WelmText(QString(), WelmFont::caption(), WelmColor::ink());
  moreFixIts_->addLabelWidget(moreFixItsText_);
  // The stretch between the text and the chevron pushes the chevron to the right edge, so labels
  // must be added in this order.
  moreFixIts_->row()->addStretch(1);
  moreFixIts_->addLabelWidget(new WelmSymbol(QStringLiteral("chevron.right"), 9, WelmColor::inkSecondary()));
  layout->addWidget(moreFixIts_);
  connect(moreFixIts_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onOpenAllPermissions); });
  return fixIts_;
}

// Creates a fixed set of kMostRecentNotes rows up front and an empty state beside them.
// applyRecentNotes shows as many rows as there are notes, so a new list needs no new widgets or
// connections.
QWidget* MenuBody::buildRecentNotes() {
  auto* layout = column(6);
  recentNotes_ = container(layout, "recentNotes");

  auto* header = row(6);
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(new WelmText(copy(kvz::MenuCopy::recentNotesHeader), WelmFont::overline(), WelmColor::inkSecondary()));
  header->addStretch(1);
  auto* seeAll = named(new MenuPlainButton, "seeAllButton");
  seeAll->addLabelWidget(new WelmText(copy(kvz::NoteCopy::seeAll), WelmFont::caption(), WelmColor::ink()));
  // The visible words sit in a label inside the button, so the button is given the same words as
  // its accessible name for screen readers.
  seeAll->setAccessibleName(copy(kvz::NoteCopy::seeAll));
  header->addWidget(seeAll);
  layout->addLayout(header);
  connect(seeAll, &QAbstractButton::clicked, this, [this] { call(snapshot_.onOpenAllNotes); });

  auto* empty = column(6);
  recentEmpty_ = container(empty, "recentEmpty");
  recentEmptyText_ = wrapping(new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary()));
  empty->addWidget(recentEmptyText_);
  recentEmptyHint_ = named(wrapping(new WelmText(QStringLiteral("녹음을 멈추면 여기에 쌓여요."), WelmFont::caption(),
                                                WelmColor::inkSecondary())),
                           "recentEmptyHint");
  empty->addWidget(recentEmptyHint_);
  layout->addWidget(recentEmpty_);

  for (int i = 0; i < kMostRecentNotes; ++i) {
    auto* button = new MenuPlainButton;
    button->setObjectName(QStringLiteral("recentNote%1").arg(i));
    button->addLabelWidget(new WelmSymbol(QStringLiteral("doc.text"), 10, WelmColor::inkSecondary()), 0, Qt::AlignVCenter);
    auto* title = new WelmText(QString(), WelmFont::body(), WelmColor::ink());
    // As in the account row, the title's own width is ignored, so a long title is held to one line
    // in the room that is left and does not widen the popover.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title->setMaxLines(1);
    button->addLabelWidget(title, 1);
    recentRows_[static_cast<std::size_t>(i)] = button;
    recentTitles_[static_cast<std::size_t>(i)] = title;
    layout->addWidget(button);
    // The row keeps its position and not a note's id: the id is looked up in the current snapshot
    // on each click, so row 1 opens whichever note is second now. The bounds check covers a list
    // that has fewer notes than there are rows.
    connect(button, &QAbstractButton::clicked, this, [this, i] {
      const auto index = static_cast<std::size_t>(i);
      if (index < snapshot_.recentNotes.size() && snapshot_.onOpenRecentNote) {
        snapshot_.onOpenRecentNote(snapshot_.recentNotes[index].id);
      }
    });
  }
  return recentNotes_;
}

// Holds the update card, the link to the last recording, the row of links and the version. The
// card's button and the link in the row both call onCheckUpdates.
QWidget* MenuBody::buildFooter() {
  auto* layout = column(6);
  auto* footer = container(layout, "footer");

  updateCard_ = named(new WelmCard(WelmColor::surface()), "updateCard");
  updateRow_ = new WelmStatusRow({QStringLiteral("arrow.down.circle.fill"), WelmColor::signalText(), {}, std::nullopt,
                                  QStringLiteral("업데이트"), [this] { call(snapshot_.onCheckUpdates); }});
  updateCard_->contentLayout()->addWidget(updateRow_);
  layout->addWidget(updateCard_);

  revealRecording_ = named(new MenuPlainButton, "revealRecordingButton");
  revealRecording_->addLabelWidget(new WelmSymbol(QStringLiteral("folder"), 11, WelmColor::inkSecondary()), 0, Qt::AlignVCenter);
  lastRecordingText_ = new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary());
  revealRecording_->addLabelWidget(lastRecordingText_);
  revealRecording_->row()->addStretch(1);
  layout->addWidget(revealRecording_);
  connect(revealRecording_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onRevealRecording); });

  auto* links = row(10);
  links->setContentsMargins(0, 0, 0, 0);
  auto* settings = named(new MenuPlainButton, "settingsButton");
  settings->addLabelWidget(new WelmText(QStringLiteral("설정…"), WelmFont::caption(), WelmColor::inkSecondary()));
  settings->setAccessibleName(QStringLiteral("설정…"));
  links->addWidget(settings);
  connect(settings, &QAbstractButton::clicked, this, [this] { call(snapshot_.onOpenSettings); });
  checkUpdates_ = named(new MenuPlainButton, "checkUpdatesButton");
  checkUpdates_->addLabelWidget(new WelmText(QStringLiteral("업데이트 확인…"), WelmFont::caption(), WelmColor::inkSecondary()));
  checkUpdates_->setAccessibleName(QStringLiteral("업데이트 확인…"));
  // The link and the text after it take turns in the same place: applyFooter shows the link when a
  // check can be started and the text otherwise.
  links->addWidget(checkUpdates_);
  checkingUpdates_ =
      named(new WelmText(QStringLiteral("업데이트 확인 중…"), WelmFont::caption(), WelmColor::inkSecondary()), "checkingUpdatesText");
  links->addWidget(checkingUpdates_);
  links->addStretch(1);
  auto* quit = named(new MenuPlainButton, "quitButton");
  quit->addLabelWidget(new WelmText(QStringLiteral("종료"), WelmFont::caption(), WelmColor::inkSecondary()));
  quit->setAccessibleName(QStringLiteral("종료"));
  links->addWidget(quit);
  layout->addLayout(links);
  connect(checkUpdates_, &QAbstractButton::clicked, this, [this] { call(snapshot_.onCheckUpdates); });
  connect(quit, &QAbstractButton::clicked, this, [this] { call(snapshot_.onQuit); });

  versionText_ = named(new WelmText(QString(), WelmFont::caption(), WelmColor::inkSecondary()), "versionText");
  layout->addWidget(versionText_);
  return footer;
}

// The single way new state enters the body. The snapshot is stored first because the apply
// functions and the click handlers read the member, not the argument. Each apply function looks
// after its own sections and uses no result of another.
void MenuBody::setSnapshot(MenuSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  applyHeaderAndAccount();
  applyRecording();
  applyStatusCard();
  applyFixItsAndFlash();
  applyRecentNotes();
  applyFooter();
}

void MenuBody::applyHeaderAndAccount() {
  const MenuSnapshot& s = snapshot_;
  const kvz::MenuModel& model = s.model;
  headerDot_->setVisible(s.isRecording);

  accountRow_->setVisible(s.signedIn);
  accountText_->setText(s.accountText);
  minutesText_->setText(s.minutesText.value_or(QString()));
  // A missing value hides the label as well as clearing it. An empty but present text would still
  // count as something to show.
  minutesText_->setVisible(s.minutesText.has_value());

  // Both conditions are needed. Someone who is signed out during a recording keeps the recording
  // stage, so this card stays hidden and the status card offers the sign-in in its own line.
  signInCard_->setVisible(!s.signedIn && model.stage == MenuStage::signedOut);
  // The sign-in, onboarding and status cards are all filled from the same status texts. The stage
  // lets at most one of them be visible, so setting the texts of the hidden ones does no harm.
  signInTitle_->setText(model.statusTitle ? QString::fromStdString(*model.statusTitle) : QString());
  signInDetail_->setText(model.statusDetail ? QString::fromStdString(*model.statusDetail) : QString());
  signInDetail_->setVisible(model.statusDetail.has_value());

  onboardingCard_->setVisible(model.stage == MenuStage::onboarding);
  onboardingTitle_->setText(model.statusTitle ? QString::fromStdString(*model.statusTitle) : QString());
  onboardingButton_->setLabel({QString::fromStdString(model.recordButtonTitle)});
}

// Handles all that depends on a recording: the timer, the record button, the current meeting, the
// meters and the silence warning. During onboarding none of it is shown, even if the snapshot says
// a recording is running.
void MenuBody::applyRecording() {
  const MenuSnapshot& s = snapshot_;
  const kvz::MenuModel& model = s.model;
  const bool main = model.stage != MenuStage::onboarding;

  timer_->setVisible(main && s.isRecording);
  timer_->setText(s.elapsedText);
  timer_->setAccessibleName(QStringLiteral("녹음 시간 ") + s.elapsedText);

  // The record button needs a finished onboarding and a stage other than signedOut. The timer and
  // the meters ask only for the first, together with a running recording.
  const bool recordBlock = main && model.stage != MenuStage::signedOut;
  recordButton_->setVisible(recordBlock);
  const QString title = QString::fromStdString(model.recordButtonTitle);
  if (model.isStopButton) {
    recordButton_->setLabel({title, QStringLiteral("stop.fill"), 12, 6});
  } else {
    recordButton_->setLabel({title, QStringLiteral("record.circle"), 16, 10});
  }
  // The label is set for each snapshot, but the style is replaced only when the button changes
  // between start and stop, so frequent snapshots with new levels do not create a style object
  // each time.
  if (recordStopLook_ != model.isStopButton) {
    recordStopLook_ = model.isStopButton;
    recordButton_->setButtonStyle(primary(model.isStopButton, !model.isStopButton));
    recordButton_->setAccessibleDescription(model.isStopButton ? QStringLiteral("녹음을 멈추고 회의록을 만들어요")
                                                               : QStringLiteral("회의 녹음을 시작해요"));
  }
  // The meeting label belongs to the time before a recording; once one is running it gives way to
  // the timer and the meters.
  currentMeeting_->setVisible(recordBlock && s.currentMeetingLabel.has_value() && !s.isRecording);
  currentMeeting_->setText(s.currentMeetingLabel.value_or(QString()));

  meters_->setVisible(main && s.isRecording);
  const auto warning = model.silenceWarning;
  micMeter_->setValue(s.micLevel);
  // A missing warning equals none of these values, so both meters then count as not silent.
  // bothSilent marks the two of them, and the single values mark one.
  micMeter_->setSilent(warning == kvz::SilenceWarning::micSilent || warning == kvz::SilenceWarning::bothSilent);
  systemMeter_->setValue(s.systemLevel);
  systemMeter_->setSilent(warning == kvz::SilenceWarning::systemSilent ||
                          warning == kvz::SilenceWarning::bothSilent);
  captionRow_->setVisible(s.captionsSupported);
  captionButton_->setLabel({copy(s.captionPanelVisible ? kvz::CaptionCopy::hidePanel : kvz::CaptionCopy::showPanel),
                            QStringLiteral("captions.bubble")});
  silenceCard_->setVisible(warning.has_value());
  // Snapshots can repeat the same warning, so the row's content is set again only when its title
  // would change. Without a warning the card is hidden and the old content simply stays in it.
  if (warning && silenceRow_->content().title != copy(kvz::PermissionCopy::silenceTitle(*warning))) {
    silenceRow_->setContent({QStringLiteral("exclamationmark.triangle.fill"), WelmColor::amber(),
                             copy(kvz::PermissionCopy::silenceTitle(*warning)),
                             copy(kvz::PermissionCopy::silenceDetail(*warning)), std::nullopt, {}});
  }
}

// Shows the model's status for the stages after sign-in: the icon, the texts, the progress and the
// actions. Parts that do not apply are hidden one by one inside the card.
void MenuBody::applyStatusCard() {
  const MenuSnapshot& s = snapshot_;
  const kvz::MenuModel& model = s.model;
  const MenuStage stage = model.stage;
  statusCard_->setVisible(model.statusTitle.has_value() && atLeastIdle(stage));
  const std::optional<WelmColor> tint =
      stage == MenuStage::noteReady ? std::optional<WelmColor>(WelmColor::surface()) : std::nullopt;
  if (statusCard_->tint() != tint) statusCard_->setTint(tint);

  statusDot_->setVisible(stage == MenuStage::recording);
  statusSymbol_->setVisible(stage != MenuStage::recording);
  switch (stage) {
    case MenuStage::uploading:
      statusSymbol_->setName(QStringLiteral("arrow.up.circle"));
      statusSymbol_->setTint(WelmColor::inkSecondary());
      break;
    case MenuStage::processing:
      statusSymbol_->setName(QStringLiteral("sparkles"));
      statusSymbol_->setTint(WelmColor::signalText());
      break;
    case MenuStage::noteReady:
      statusSymbol_->setName(QStringLiteral("checkmark.circle.fill"));
      statusSymbol_->setTint(WelmColor::green());
      break;
    case MenuStage::noteFailed:
      statusSymbol_->setName(QStringLiteral("exclamationmark.circle.fill"));
      statusSymbol_->setTint(WelmColor::red());
      break;
    // Serves the remaining stages. While recording the symbol is set here too but is hidden,
    // because the live dot stands in its place.
    default:
      statusSymbol_->setName(QStringLiteral("mic"));
      statusSymbol_->setTint(WelmColor::inkSecondary());
      break;
  }
  const QString title = model.statusTitle ? QString::fromStdString(*model.statusTitle) : QString();
  const QString detail = model.statusDetail ? QString::fromStdString(*model.statusDetail) : QString();
  statusTitle_->setText(title);
  statusDetail_->setText(detail);
  statusDetail_->setVisible(model.statusDetail.has_value());
  // The parent is the statusLine container from buildStatusCard. Giving it the title and the
  // detail as one name lets a screen reader read them together; moving the title into another
  // widget would move this name too.
  statusTitle_->parentWidget()->setAccessibleName(model.statusDetail ? title + QStringLiteral(", ") + detail : title);
  signInLine_->setVisible(model.signInWhileRecording);

  // An unknown fraction, or one that is not a number, draws no bar; one above 1 draws it full.
  std::optional<double> bar;
  if (stage == MenuStage::processing) {
    // Processing comes with no measured fraction here, so the bar stands at half as a sign of work
    // under way, not as a measure of it.
    bar = 0.5;
    progress_->setProgress(0.5, WelmColor::signal());
    progress_->setAccessibleName(QString());
  } else if (stage == MenuStage::uploading && s.uploadFraction && !std::isnan(*s.uploadFraction)) {
    bar = std::clamp(*s.uploadFraction, 0.0, 1.0);
    progress_->setProgress(*bar, WelmColor::ink());
    progress_->setAccessibleName(QStringLiteral("올리는 중"));
    // The percentage is cut and not rounded: 0.375 is read as 37. A fraction of 1.4 was clamped to
    // 1.0 above and is read as 100.
    progress_->setAccessibleDescription(QString::number(static_cast<int>(*bar * 100)) + QStringLiteral("퍼센트"));
  }
  progress_->setVisible(bar.has_value());

  // Both end stages of a job can be dismissed, whether or not there is a note to open.
  const bool finished = stage == MenuStage::noteReady || stage == MenuStage::noteFailed;
  statusActions_->setVisible(model.openableNoteId || model.showsRetry || finished || s.isQuotaBlocked);
  // Opening needs both a note to open and a label for the button; with one of them missing the
  // button is hidden and its label is left empty.
  const bool canOpen = model.openableNoteId && model.openNoteLabel;
  openNoteButton_->setVisible(canOpen);
  openNoteButton_->setLabel({model.openNoteLabel ? QString::fromStdString(*model.openNoteLabel) : QString()});
  // The button gets the primary look while the model asks for the in-app fallback and the
  // secondary look otherwise. The style is replaced only when that changes.
  if (openNotePrimary_ != model.needsInAppNoteFallback) {
    openNotePrimary_ = model.needsInAppNoteFallback;
    openNoteButton_->setButtonStyle(model.needsInAppNoteFallback ? primary() : secondary());
  }
  retryButton_->setVisible(model.showsRetry);
  subscriptionButton_->setVisible(s.isQuotaBlocked);
  dismissJobButton_->setVisible(finished);
}

// Fills the permission card and the flash message. Both are kept back during onboarding, which has
// its own card.
void MenuBody::applyFixItsAndFlash() {
  const MenuSnapshot& s = snapshot_;
  const bool main = s.model.stage != MenuStage::onboarding;
  const kvz::FixItDisplay display = s.model.fixItDisplay();
  fixIts_->setVisible(main && display.primary.has_value());
  // The row is filled only when a different fix comes to the front. After a time with no fix
  // shownFixIt_ is empty, so the same fix fills the row again when it returns.
  if (display.primary && display.primary != shownFixIt_) {
    const kvz::FixIt fixIt = *display.primary;
    // Without a canFix callback each fix counts as fixable. When the callback says no, the row
    // gets neither a label nor an action and only explains the problem.
    const bool fixable = !s.canFix || s.canFix(fixIt);
    fixItRow_->setContent({symbolFor(fixIt), WelmColor::amber(), copy(kvz::PermissionCopy::title(fixIt)),
                           copy(kvz::PermissionCopy::detail(fixIt)),
                           fixable ? std::optional<QString>(copy(kvz::PermissionCopy::actionLabel(fixIt))) : std::nullopt,
                           fixable ? std::function<void()>([this, fixIt] {
                             if (snapshot_.onFix) snapshot_.onFix(fixIt);
                           })
                                   : std::function<void()>()});
  }
  shownFixIt_ = display.primary;
  const std::optional<std::string> more = display.moreLabel();
  // The button lies inside fixIts_, so it also disappears when there is no primary fix or during
  // onboarding, whatever is set here.
  moreFixIts_->setVisible(more.has_value());
  moreFixItsText_->setText(more ? QString::fromStdString(*more) : QString());
  moreFixIts_->setAccessibleName(moreFixItsText_->text());

  flashCard_->setVisible(main && s.flash.has_value());
  if (s.flash && flashRow_->content().title != *s.flash) {
    // Works on a copy of the current content so that the symbol, the close label and the dismiss
    // action from the constructor survive; only the title is new.
    WelmStatusRow::Content content = flashRow_->content();
    content.title = *s.flash;
    flashRow_->setContent(std::move(content));
  }
}

void MenuBody::applyRecentNotes() {
  const MenuSnapshot& s = snapshot_;
  const bool main = s.model.stage != MenuStage::onboarding;
  recentDivider_->setVisible(main);
  recentNotes_->setVisible(main);
  // The model decides what counts as empty: when it gives a text, that text replaces the list, and
  // the rows stay hidden even if the snapshot holds notes.
  const bool empty = s.model.recentNotesEmptyText.has_value();
  recentEmpty_->setVisible(empty);
  recentEmptyText_->setText(empty ? QString::fromStdString(*s.model.recentNotesEmptyText) : QString());
  // The hint belongs to an account without notes, not to a list that failed to load.
  recentEmptyHint_->setVisible(empty && *s.model.recentNotesEmptyText == kvz::MenuCopy::recentNotesEmpty);
  for (std::size_t i = 0; i < recentRows_.size(); ++i) {
    // With two notes, rows 0 and 1 are shown and the others hidden; notes beyond the last row are
    // not listed. Hidden rows keep their old texts, which the next use overwrites.
    const bool shown = !empty && i < s.recentNotes.size();
    recentRows_[i]->setVisible(shown);
    if (!shown) continue;
    const QString stored = QString::fromStdString(s.recentNotes[i].title);
    recentTitles_[i]->setText(stored.isEmpty() ? QStringLiteral("제목 없는 회의") : stored);
    recentRows_[i]->setAccessibleName(QStringLiteral("회의록 열기, ") + stored);
  }
}

void MenuBody::applyFooter() {
  const MenuSnapshot& s = snapshot_;
  // Progress alone is enough for the card: an update can be running without a known version, and
  // the title then leaves the number out.
  const bool updateShown = s.availableVersion.has_value() || s.updateProgress.has_value();
  updateCard_->setVisible(updateShown);
  if (updateShown) {
    // While the update runs its button would only start another check: the line replaces it.
    const QString title = s.availableVersion
                              ? QStringLiteral("새 버전 ") + *s.availableVersion + QStringLiteral("이 나왔어요")
                              : QStringLiteral("새 버전");
    const std::optional<QString> label =
        s.updateProgress ? std::nullopt : std::optional<QString>(QStringLiteral("업데이트"));
    const WelmStatusRow::Content& shown = updateRow_->content();
    // Title, detail and label are all compared because progress can change while the title stays
    // the same. With none of them changed the row is left alone, and a change keeps the symbol and
    // the action from buildFooter.
    if (shown.title != title || shown.detail != s.updateProgress || shown.actionLabel != label) {
      WelmStatusRow::Content content = shown;
      content.title = title;
      content.detail = s.updateProgress;
      content.actionLabel = label;
      updateRow_->setContent(std::move(content));
    }
  }
  lastRecordingText_->setText(s.lastRecordingLabel);
  revealRecording_->setAccessibleName(s.lastRecordingLabel);
  // The line stays visible without a recording and shows whatever label the snapshot gives, but it
  // cannot be clicked, and the plain arrow cursor says so.
  revealRecording_->setEnabled(s.hasLastRecording);
  revealRecording_->setCursor(s.hasLastRecording ? Qt::PointingHandCursor : Qt::ArrowCursor);
  checkUpdates_->setVisible(s.canCheckForUpdates);
  checkingUpdates_->setVisible(!s.canCheckForUpdates);
  versionText_->setText(s.versionText);
}

// Runs the action of the most prominent card, and the first match wins: sign-in, then onboarding,
// then opening the note. isVisibleTo(this) also takes the containers in between into account, so a
// button inside a hidden card does not count, and it does not require the popover itself to be on
// screen.
void MenuBody::defaultAction() {
  if (signInCard_->isVisibleTo(this)) {
    call(snapshot_.onSignIn);
  } else if (onboardingCard_->isVisibleTo(this)) {
    call(snapshot_.onOnboarding);
  } else if (statusCard_->isVisibleTo(this) && openNoteButton_->isVisibleTo(this)) {
    call(snapshot_.onOpenNote);
  }
}

void MenuBody::keyPressEvent(QKeyEvent* event) {
  // Keys the focused control does not use arrive here.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_R) {
    // The shortcut follows the button: with the record button hidden, in onboarding or signed out,
    // nothing is toggled. The event is accepted all the same, so it does not travel on to a parent
    // widget.
    if (recordButton_->isVisibleTo(this)) call(snapshot_.onToggleRecord);
    event->accept();
    return;
  }
  if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_Q) {
    call(snapshot_.onQuit);
    event->accept();
    return;
  }
  // Return is taken here even when defaultAction finds nothing to do. With a modifier such as
  // Shift it goes on to the base class.
  if (modifiers == Qt::NoModifier && isReturn(*event)) {
    defaultAction();
    event->accept();
    return;
  }
  // The base class ignores keys it has no use for, which lets the parent widget handle them.
  QWidget::keyPressEvent(event);
}

}  // namespace welm
