/*
 * Builds a page for each state a note can be in, stacks them, and shows the one that matches the
 * current snapshot. The constructor makes the whole widget tree once, then setSnapshot stores a
 * snapshot, writes its values into the existing labels and sections, and switches page. Buttons
 * are connected once and read their action from snapshot_ when clicked, so they follow whichever
 * snapshot was stored last. The pages and the notice must exist before the first setSnapshot,
 * which uses them without checking. The notice floats over the stack outside any layout, so it is
 * placed by hand after each snapshot and resize.
 */
#include "Notes/NoteDetailBody.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Design/WelmAppearance.h"
#include "Design/WelmButton.h"
#include "Design/WelmFont.h"
#include "Design/WelmMark.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmSymbol.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/NoteExport.h"
#include "KVZCore/Notes/NoteLoad.h"
#include "KVZCore/Notes/SummaryText.h"
#include "KVZCore/Notes/SpeakerDisplay.h"
#include "Notes/NoteActionItemsSection.h"
#include "Notes/NoteDivider.h"
#include "Notes/NoteLabel.h"
#include "Notes/NoteNotice.h"
#include "Notes/NotePlainButton.h"
#include "Notes/NoteSpeakersSection.h"
#include "Notes/NoteSpinner.h"
#include "Notes/NoteSummarySection.h"
#include "Notes/NoteTextField.h"
#include "Notes/NoteTitleLabel.h"
#include "Notes/NoteTranscriptSection.h"

namespace welm {

namespace {

constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 380;
// Shared by the header and the sections, so both columns end at the same right edge.
constexpr int kColumnWidth = 620;

// Passes the length along because a string_view need not end in a null byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A page whose stack is centred in the space it gets, padded 20.
QVBoxLayout* centredPage(QWidget* page) {
  // Adds the stretch above the content only. The caller must add a matching one after its last
  // widget, or the content sinks to the bottom of the page.
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(20, 20, 20, 20);
  outer->setSpacing(10);
  outer->addStretch(1);
  return outer;
}

NoteLabel* centredText(const QString& text, const QFont& font, WelmColor colour, const char* name) {
  auto* label = new NoteLabel(text, font, colour);
  label->setObjectName(QLatin1String(name));
  // Set before setWrapping, which keeps the horizontal part of the alignment and adds AlignTop. In
  // the other order this call would drop the vertical flag again.
  label->setAlignment(Qt::AlignHCenter);
  label->setWrapping(true);
  return label;
}

WelmButton* secondaryButton(std::string_view title, bool compact, const char* name) {
  auto* button = new WelmButton(WelmButtonLabel{qs(title)}, std::make_shared<WelmSecondaryButtonStyle>(compact));
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

// The pages start without a parent and are adopted by the stack further down. snapshot_ is left at
// its defaults until the end of the constructor, and notice_ stays null until it is created, which
// placeNotice checks for.
NoteDetailBody::NoteDetailBody(NoteDetailSnapshot snapshot, QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedWidget(this)),
      loadingPage_(new QWidget),
      processingPage_(new QWidget),
      failedPage_(new QWidget),
      nothingPage_(new QWidget),
      blankPage_(new QWidget),
      loadedPage_(nullptr),
      notice_(nullptr) {
  setObjectName(QStringLiteral("noteDetailBody"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);

  {
    auto* page = centredPage(loadingPage_);
    page->addWidget(new NoteSpinner(28), 0, Qt::AlignHCenter);
    page->addWidget(centredText(qs(kvz::NoteCopy::loading), WelmFont::body(), WelmColor::inkSecondary(), "loadingText"));
    page->addStretch(1);
  }
  {
    auto* page = centredPage(processingPage_);
    auto* stars = new WelmSymbol(QStringLiteral("sparkles"), 22, WelmColor::signalText());
    stars->setObjectName(QStringLiteral("processingSymbol"));
    page->addWidget(stars, 0, Qt::AlignHCenter);
    // The title is taken once, with no stage given. Later snapshots change the detail line below
    // it and leave this text alone.
    page->addWidget(centredText(QString::fromStdString(kvz::NoteLoad::processingCopy(std::nullopt).title),
                                WelmFont::tracked(WelmFont::title(), -0.3), WelmColor::ink(), "processingTitle"));
    processingDetail_ = centredText(QString(), WelmFont::body(), WelmColor::inkSecondary(), "processingDetail");
    page->addWidget(processingDetail_);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("processingBar"));
    // Stands at half, 50 of 0 to 100, whatever the stage: the bar is kept in no member and
    // setSnapshot does not touch it.
    bar->setRange(0, 100);
    bar->setValue(50);
    bar->setTextVisible(false);
    bar->setFixedSize(180, 6);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, WelmColor::signal().resolve());
    bar->setPalette(palette);
    // The palette holds a resolved colour, not the design colour itself, so it has to be resolved
    // again when the appearance changes. Naming the bar as context ends the connection when the
    // bar is destroyed.
    connect(&WelmAppearance::instance(), &WelmAppearance::changed, bar, [bar] {
      QPalette recoloured = bar->palette();
      recoloured.setColor(QPalette::Highlight, WelmColor::signal().resolve());
      bar->setPalette(recoloured);
    });
    page->addWidget(bar, 0, Qt::AlignHCenter);
    page->addStretch(1);
  }
  {
    auto* page = centredPage(failedPage_);
    page->addWidget(new WelmSymbol(QStringLiteral("exclamationmark.circle.fill"), 22, WelmColor::red()), 0,
                    Qt::AlignHCenter);
    failureMessage_ = centredText(QString(), WelmFont::bodyMedium(), WelmColor::ink(), "failureMessage");
    page->addWidget(failureMessage_);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch(1);
    auto* retry = secondaryButton(kvz::NoteCopy::retry, false, "retryButton");
    auto* web = secondaryButton(kvz::NoteCopy::openInWeb, false, "failedOpenInWebButton");
    // Reads snapshot_ at the click, not now, while it still holds the defaults. runAction works on
    // a copy, since a retry may lead to setSnapshot replacing the very function being run.
    connect(retry, &QAbstractButton::clicked, this, [this] { runAction(snapshot_.onRetry); });
    connect(web, &QAbstractButton::clicked, this, [this] { runAction(snapshot_.onOpenInWeb); });
    row->addWidget(retry);
    row->addWidget(web);
    row->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);
  }
  {
    auto* page = centredPage(nothingPage_);
    page->addWidget(new WelmSymbol(QStringLiteral("doc.text"), 28, WelmColor::inkSecondary()), 0, Qt::AlignHCenter);
    page->addWidget(centredText(qs(kvz::NoteCopy::pickNote), WelmFont::body(), WelmColor::inkSecondary(), "pickNote"));
    page->addStretch(1);
  }
  loadedPage_ = buildLoaded();
  // The stack takes ownership of the pages here. Pages are later chosen by pointer, so their order
  // in this list carries no meaning.
  for (QWidget* page : {loadingPage_, processingPage_, failedPage_, nothingPage_, blankPage_, loadedPage_}) {
    pages_->addWidget(page);
  }
  loadingPage_->setObjectName(QStringLiteral("loadingPage"));
  processingPage_->setObjectName(QStringLiteral("processingPage"));
  failedPage_->setObjectName(QStringLiteral("failedPage"));
  nothingPage_->setObjectName(QStringLiteral("nothingSelectedPage"));
  blankPage_->setObjectName(QStringLiteral("blankPage"));
  loadedPage_->setObjectName(QStringLiteral("loadedPage"));

  notice_ = new NoteNotice(this);
  // paintEvent resolves the paper colour each time it runs, so a repaint is enough to follow a
  // change of appearance.
  connect(&WelmAppearance::instance(), &WelmAppearance::changed, this, qOverload<>(&QWidget::update));
  // Comes after the pages, their labels and the notice, all of which setSnapshot may write to.
  setSnapshot(std::move(snapshot));
  NoteSection::reveal(this);
}

// Makes the loaded page: a header that stays in place, a one pixel divider, and a scroll area
// holding the four sections. No note is read here; the texts start empty and showLoaded fills
// them.
QWidget* NoteDetailBody::buildLoaded() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  headerHost_ = new QWidget;
  auto* hostLayout = new QHBoxLayout(headerHost_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("noteHeader"));
  header->setMaximumWidth(kColumnWidth);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(14, 14, 14, 14);
  headerLayout->setSpacing(6);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  title_ = new NoteTitleLabel(QString(), WelmFont::tracked(WelmFont::noteTitle(), -1.2), WelmColor::ink(), 2);
  // The mark stands on the title's first baseline.
  auto* markHolder = new QWidget;
  auto* markLayout = new QVBoxLayout(markHolder);
  // Pushes the mark down by the part of the title's ascent that exceeds its 16 pixels. With an
  // ascent of 28 the margin is 12, and 12 + 16 ends on the baseline; an ascent under 16 gives 0
  // rather than a negative margin.
  markLayout->setContentsMargins(0, std::max(0, QFontMetrics(title_->font()).ascent() - 16), 0, 0);
  markLayout->addWidget(new WelmMark(16, false));
  titleRow->addWidget(markHolder, 0, Qt::AlignTop);
  title_->setObjectName(QStringLiteral("noteTitle"));
  // Ignores the title's own width hint, so a long title takes the room left in the row instead of
  // widening the header.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  titleRow->addWidget(title_, 1);
  titleRow->addSpacing(6);
  headerLayout->addLayout(titleRow);
  meta_ = new NoteLabel(QString(), WelmFont::tracked(WelmFont::captionMedium(), 0.6), WelmColor::inkSecondary());
  meta_->setObjectName(QStringLiteral("metaLine"));
  headerLayout->addWidget(meta_);
  auto* toolbar = new QHBoxLayout;
  toolbar->setSpacing(10);
  auto* markdown = secondaryButton(kvz::NoteCopy::copyMarkdown, true, "copyMarkdownButton");
  auto* text = secondaryButton(kvz::NoteCopy::copyText, true, "copyTextButton");
  auto* web = new NotePlainButton(qs(kvz::NoteCopy::openInWeb), QStringLiteral("arrow.up.right.square"), 12,
                                  WelmFont::captionMedium(), WelmColor::inkSecondary());
  web->setObjectName(QStringLiteral("openInWebButton"));
  connect(markdown, &QAbstractButton::clicked, this, [this] { runAction(snapshot_.onCopyMarkdown); });
  connect(text, &QAbstractButton::clicked, this, [this] { runAction(snapshot_.onCopyText); });
  connect(web, &QAbstractButton::clicked, this, [this] { runAction(snapshot_.onOpenInWeb); });
  toolbar->addWidget(markdown);
  toolbar->addWidget(text);
  toolbar->addWidget(web);
  toolbar->addStretch(1);
  headerLayout->addLayout(toolbar);
  // The header has all the stretch until it reaches its maximum; the empty item then takes the
  // rest and keeps it at the left. In 900 pixels the header gets 620 and the spacer 280. The
  // section column below uses the same arrangement.
  hostLayout->addWidget(header, 1);
  hostLayout->addStretch(0);
  layout->addWidget(headerHost_);
  layout->addWidget(new NoteDivider(Qt::Horizontal));

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("noteScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  sectionsHost_ = new QWidget;
  sectionsHost_->setAutoFillBackground(false);
  auto* sectionsRow = new QHBoxLayout(sectionsHost_);
  sectionsRow->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget;
  column->setMaximumWidth(kColumnWidth);
  auto* sections = new QVBoxLayout(column);
  sections->setContentsMargins(14, 14, 14, 14);
  sections->setSpacing(20);
  // snapshot_ still holds its defaults at this point. The contents of the sections arrive through
  // their update calls in showLoaded.
  summary_ = new NoteSummarySection(snapshot_);
  actionItems_ = new NoteActionItemsSection(snapshot_);
  speakers_ = new NoteSpeakersSection(snapshot_);
  transcript_ = new NoteTranscriptSection(snapshot_);
  for (QWidget* section : std::initializer_list<QWidget*>{summary_, actionItems_, speakers_, transcript_}) {
    sections->addWidget(section);
  }
  sections->addStretch(1);
  sectionsRow->addWidget(column, 1);
  sectionsRow->addStretch(0);
  // QScrollArea turns background filling on for the widget it is given, so the flag has to be
  // cleared after this call; clearing it beforehand does not last.
  scroll_->setWidget(sectionsHost_);
  // The scroll area paints the widget it holds and its viewport; the paper must show through.
  sectionsHost_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  layout->addWidget(scroll_, 1);
  return page;
}

// Stores the snapshot first, because showLoaded reads turns, rename values and times from
// snapshot_ as well as the note. Each branch fills its page before making it current, so old text
// is not shown in between.
void NoteDetailBody::setSnapshot(NoteDetailSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  using State = kvz::NoteViewState;
  // Refers into snapshot_, as do the pointers taken from it below, so snapshot_ must not be
  // replaced before the branches are done.
  const auto& value = snapshot_.state.value;
  if (const auto* processing = std::get_if<State::Processing>(&value)) {
    processingDetail_->setTextIfChanged(QString::fromStdString(kvz::NoteLoad::processingCopy(processing->stage).detail));
    pages_->setCurrentWidget(processingPage_);
  } else if (const auto* loaded = std::get_if<State::Loaded>(&value)) {
    showLoaded(loaded->note);
    pages_->setCurrentWidget(loadedPage_);
  } else if (const auto* failed = std::get_if<State::Failed>(&value)) {
    failureMessage_->setTextIfChanged(QString::fromStdString(failed->message));
    pages_->setCurrentWidget(failedPage_);
  } else if (std::holds_alternative<State::Loading>(value)) {
    pages_->setCurrentWidget(loadingPage_);
  } else if (std::holds_alternative<State::NothingSelected>(value)) {
    pages_->setCurrentWidget(nothingPage_);
  } else {
    // Takes whatever state the branches above do not name.
    pages_->setCurrentWidget(blankPage_);
  }
  notice_->present(snapshot_.notice);
  // Runs after present, since the notice's size may depend on its text.
  placeNotice();
}

void NoteDetailBody::showLoaded(const kvz::NoteDetail& note) {
  title_->setTextIfChanged(QString::fromStdString(kvz::NoteExport::titleOrUntitled(note)));
  // Asks the layout to measure the title again, as another text may need a different number of
  // lines.
  title_->updateGeometry();
  const auto& turns = snapshot_.turns;
  // Null pointers stand for a transcript without turns, where front() and back() would be
  // undefined. With a single turn both point to the same one.
  const auto duration = kvz::NoteExport::durationText(turns.empty() ? nullptr : &turns.front(),
                                                      turns.empty() ? nullptr : &turns.back());
  const auto meta = kvz::NoteCopy::metaLine(snapshot_.recordedAt, duration);
  meta_->setTextIfChanged(QString::fromStdString(meta.value_or(std::string())));
  // A hidden label takes no room in the header layout, so a note without a meta line leaves no
  // gap.
  meta_->setVisible(meta.has_value());
  summary_->update(kvz::SummaryText::sections(kvz::SummaryText::body(note)));
  // The section expects its items in display order already, so they are ordered here.
  actionItems_->update(kvz::NoteExport::orderedActionItems(note), note.speakers);
  speakers_->update(kvz::SpeakerDisplay::renameCandidates(note, turns), note.speakers, snapshot_.renameTarget,
                    snapshot_.renameDraft, snapshot_.renameSaving);
  transcript_->update(turns, snapshot_.transcriptLoading, note.speakers);
}

// For a loaded note, adds up the parts instead of asking the scroll area, whose hint does not give
// the full content height. A header of 110 and sections of 700 give 110 + 1 + 700 = 811, while 90
// + 1 + 200 = 291 is raised to 380.
int NoteDetailBody::contentHeightForWidth(int width) const {
  int height = 0;
  if (pages_->currentWidget() == loadedPage_) {
    // Carries out pending layout work first, so the measures follow the latest texts.
    if (QLayout* layout = loadedPage_->layout()) layout->activate();
    const int header = headerHost_->hasHeightForWidth() ? headerHost_->heightForWidth(width) : headerHost_->sizeHint().height();
    const int sections = sectionsHost_->hasHeightForWidth() ? sectionsHost_->heightForWidth(width)
                                                             : sectionsHost_->sizeHint().height();
    // The 1 is the height of the divider between header and sections.
    height = header + 1 + sections;
  } else {
    // The other pages answer with their size hint, whatever the width asked for.
    height = pages_->currentWidget()->sizeHint().height();
  }
  return std::max(kMinimumHeight, height);
}

QLineEdit* NoteDetailBody::renameField() const { return speakers_->renameField(); }

int NoteDetailBody::transcriptRebuilds() const { return transcript_->rebuilds(); }

void NoteDetailBody::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), WelmColor::paper().resolve()); }

void NoteDetailBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeNotice();
}

// Centres the notice 20 pixels above the bottom edge. In a body of 620 by 480, a notice of 200 by
// 32 lands at x = 210, y = 428. Raising it keeps it above the page stack, its sibling.
void NoteDetailBody::placeNotice() {
  if (notice_ == nullptr) return;
  notice_->adjustSize();
  const QSize size = notice_->sizeHint();
  notice_->setGeometry((width() - size.width()) / 2, height() - 20 - size.height(), size.width(), size.height());
  notice_->raise();
}

}  // namespace welm
