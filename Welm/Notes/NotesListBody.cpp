/*
 * Builds two panes once, a fixed-width sidebar with a search field above a stack of five pages and
 * the note detail beside it, and then lets setSnapshot drive them. setSnapshot stores the
 * snapshot, updates the search field, picks the page for the list's state and passes the detail
 * part on. Clicks and typing do not change the list here: they run the callbacks of the stored
 * snapshot, and the list follows when setSnapshot is called again. Row widgets are replaced only
 * when their keys change, while the selection is applied on each pass through showRows.
 */
#include "Notes/NotesListBody.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Design/WelmAppearance.h"
#include "Design/WelmButton.h"
#include "Design/WelmFont.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmSymbol.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "Notes/NoteDetailBody.h"
#include "Notes/NoteDivider.h"
#include "Notes/NoteFill.h"
#include "Notes/NoteLabel.h"
#include "Notes/NoteSection.h"
#include "Notes/NotePlainButton.h"
#include "Notes/NoteSpinner.h"
#include "Notes/NoteTextField.h"
#include "Notes/NotesListRow.h"

namespace welm {

namespace {

constexpr int kSidebarWidth = 280;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Wrapping lets a long text, such as a failure message, break within the sidebar's fixed width.
// The label has no parent yet; the layout it is added to gives it one.
NoteLabel* centred(const QString& text, const QFont& font, WelmColor colour, const char* name) {
  auto* label = new NoteLabel(text, font, colour);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignHCenter);
  label->setWrapping(true);
  return label;
}

// What identifies the rows on screen: a row is rebuilt only when one of these changes.
std::vector<std::string> rowKeys(const std::vector<kvz::NoteSummary>& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows) {
    // Id, title and date are joined by line breaks, and a missing date counts as an empty one: id
    // 7 titled Plan without a date gives 7, a break, Plan, a break. The keys are compared in
    // order, so rows that only swap places count as changed too.
    keys.push_back(row.id + '\n' + NotesListRow::titleText(row).toStdString() + '\n' +
                   NotesListRow::dateText(row).value_or(std::string()));
  }
  return keys;
}

}  // namespace

// The members that start as null are filled in below, before setSnapshot at the end uses them.
// Widgets created without a parent get one when a layout or the page stack takes them in.
NotesListBody::NotesListBody(NotesListSnapshot snapshot, QWidget* parent)
    : QWidget(parent),
      search_(new NoteTextField),
      clear_(new NotePlainButton(QString(), QStringLiteral("xmark.circle.fill"), 11, WelmFont::body(),
                                 WelmColor::inkSecondary())),
      pages_(new QStackedWidget),
      resultsPage_(new QWidget),
      loadingPage_(new QWidget),
      emptyPage_(nullptr),
      noResultsPage_(nullptr),
      failedPage_(new QWidget),
      rowsLayout_(nullptr),
      noResultsTitle_(nullptr),
      failureMessage_(nullptr),
      detail_(new NoteDetailBody(snapshot.detail)) {
  setObjectName(QStringLiteral("notesListBody"));
  // With the sidebar fixed at 280, at least 420 of the 700 remain for the divider and the detail.
  setMinimumSize(700, 420);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* sidebar = new NoteFill(WelmColor::surface());
  sidebar->setObjectName(QStringLiteral("sidebar"));
  sidebar->setFixedWidth(kSidebarWidth);
  auto* side = new QVBoxLayout(sidebar);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);

  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(10, 10, 10, 10);
  searchRow->setSpacing(6);
  searchRow->addWidget(new WelmSymbol(QStringLiteral("magnifyingglass"), 11, WelmColor::inkSecondary()));
  search_->setObjectName(QStringLiteral("searchField"));
  search_->setPlaceholderText(qs(kvz::NoteCopy::searchPlaceholder));
  search_->setFont(WelmFont::body());
  // Frame, macOS focus ring and background are all switched off, so the field shows the sidebar's
  // surface.
  search_->setFrame(false);
  search_->setAttribute(Qt::WA_MacShowFocusRect, false);
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  searchRow->addWidget(search_, 1);
  clear_->setObjectName(QStringLiteral("clearSearch"));
  clear_->setAccessibleName(qs(kvz::NoteCopy::cancel));
  searchRow->addWidget(clear_);
  side->addLayout(searchRow);
  side->addWidget(new NoteDivider(Qt::Horizontal));
  side->addWidget(pages_, 1);
  // textEdited fires for the user's typing but not for setText, so text set by code does not come
  // back as a new query. The lambda reads snapshot_ when it runs, so one connection serves the
  // callbacks of each later snapshot.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { runAction(snapshot_.onQuery, text.toStdString()); });
  // Only asks for an empty query; the field is brought in line by the next snapshot.
  connect(clear_, &QAbstractButton::clicked, this, [this] { runAction(snapshot_.onQuery, std::string()); });

  {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("rowsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The row container follows the viewport's width, so the rows fill the sidebar and scrolling
    // is vertical only.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // This stretch stays the last item: it pushes a short list to the top, and showRows inserts
    // before it and clears down to it.
    rowsLayout_->addStretch(1);
    scroll->setWidget(rows);
    // The sidebar's colour shows through the scroll area.
    rows->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QVBoxLayout(resultsPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(scroll);
  }
  {
    auto* page = new QVBoxLayout(loadingPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(6);
    page->addStretch(1);
    page->addWidget(new NoteSpinner(16), 0, Qt::AlignHCenter);
    page->addWidget(centred(qs(kvz::NoteCopy::loading), WelmFont::caption(), WelmColor::inkSecondary(), "listLoading"));
    page->addStretch(1);
  }
  emptyPage_ = messagePage(QStringLiteral("tray"),
                           centred(qs(kvz::NoteCopy::emptyTitle), WelmFont::bodyMedium(), WelmColor::ink(), "emptyTitle"),
                           centred(qs(kvz::NoteCopy::emptyHint), WelmFont::caption(), WelmColor::inkSecondary(), "emptyHint"),
                           nullptr);
  // Kept in a member because the text names the query; setSnapshot fills it in.
  noResultsTitle_ = centred(QString(), WelmFont::bodyMedium(), WelmColor::ink(), "noResultsTitle");
  auto* clearSearch = new WelmButton(WelmButtonLabel{qs(kvz::NoteCopy::clearSearch)},
                                     std::make_shared<WelmSecondaryButtonStyle>(false));
  clearSearch->setObjectName(QStringLiteral("clearSearchButton"));
  connect(clearSearch, &QAbstractButton::clicked, this, [this] { runAction(snapshot_.onQuery, std::string()); });
  noResultsPage_ = messagePage(
      QStringLiteral("magnifyingglass"), noResultsTitle_,
      centred(qs(kvz::NoteCopy::noResultsHint), WelmFont::caption(), WelmColor::inkSecondary(), "noResultsHint"),
      clearSearch);
  {
    auto* page = new QVBoxLayout(failedPage_);
    page->setContentsMargins(14, 14, 14, 14);
    page->setSpacing(10);
    page->addStretch(1);
    failureMessage_ = centred(QString(), WelmFont::body(), WelmColor::ink(), "listFailure");
    page->addWidget(failureMessage_);
    auto* retry = new WelmButton(WelmButtonLabel{qs(kvz::NoteCopy::retry)}, std::make_shared<WelmSecondaryButtonStyle>(false));
    retry->setObjectName(QStringLiteral("listRetryButton"));
    connect(retry, &QAbstractButton::clicked, this, [this] { runAction(snapshot_.onRetry); });
    page->addWidget(retry, 0, Qt::AlignHCenter);
    page->addStretch(1);
  }
  resultsPage_->setObjectName(QStringLiteral("resultsPage"));
  loadingPage_->setObjectName(QStringLiteral("listLoadingPage"));
  emptyPage_->setObjectName(QStringLiteral("emptyPage"));
  noResultsPage_->setObjectName(QStringLiteral("noResultsPage"));
  failedPage_->setObjectName(QStringLiteral("listFailedPage"));
  // The order here carries no meaning, since setSnapshot selects pages by widget and not by index.
  for (QWidget* page : {resultsPage_, loadingPage_, emptyPage_, noResultsPage_, failedPage_}) pages_->addWidget(page);

  layout->addWidget(sidebar);
  layout->addWidget(new NoteDivider(Qt::Vertical));
  layout->addWidget(detail_, 1);
  connect(&WelmAppearance::instance(), &WelmAppearance::changed, this, qOverload<>(&QWidget::update));
  // Comes after all pages, labels and connections exist, because it fills them at once. The
  // snapshot can be moved from here, as detail_ has already been built from its part.
  setSnapshot(std::move(snapshot));
  NoteSection::reveal(this);
}

// Stacks symbol, title and hint between two equal stretches, which centre them vertically. A null
// button leaves out both the button and the gap above it, as on the empty page.
QWidget* NotesListBody::messagePage(const QString& symbol, NoteLabel* title, NoteLabel* hint, QWidget* button) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(6);
  layout->addStretch(1);
  layout->addWidget(new WelmSymbol(symbol, 28, WelmColor::inkSecondary()), 0, Qt::AlignHCenter);
  layout->addWidget(title);
  layout->addWidget(hint);
  if (button != nullptr) {
    layout->addSpacing(4);
    layout->addWidget(button, 0, Qt::AlignHCenter);
  }
  layout->addStretch(1);
  return page;
}

void NotesListBody::setSnapshot(NotesListSnapshot snapshot) {
  // Stored first, because the steps below and the button callbacks read snapshot_ and not the
  // argument.
  snapshot_ = std::move(snapshot);
  search_->setTextFromSnapshot(QString::fromStdString(snapshot_.query));
  // A query of spaces still counts: the button clears it.
  clear_->setVisible(!snapshot_.query.empty());
  using State = kvz::NotesListState;
  const auto& value = snapshot_.state.value;
  if (std::holds_alternative<State::Results>(value)) {
    showRows();
    pages_->setCurrentWidget(resultsPage_);
  } else if (const auto* none = std::get_if<State::NoResults>(&value)) {
    noResultsTitle_->setTextIfChanged(QString::fromStdString(kvz::NoteCopy::noResults(none->query)));
    pages_->setCurrentWidget(noResultsPage_);
  } else if (const auto* failed = std::get_if<State::Failed>(&value)) {
    failureMessage_->setTextIfChanged(QString::fromStdString(failed->message));
    pages_->setCurrentWidget(failedPage_);
  } else if (std::holds_alternative<State::Empty>(value)) {
    pages_->setCurrentWidget(emptyPage_);
  } else {
    // Any state without a branch of its own ends up on the loading page.
    pages_->setCurrentWidget(loadingPage_);
  }
  // Passed on in each state, so the detail pane follows the snapshot even while the list is empty
  // or failed.
  detail_->setSnapshot(snapshot_.detail);
}

void NotesListBody::showRows() {
  auto keys = rowKeys(snapshot_.rows);
  // rowsBuilt_ lets the first pass through even if the keys equal what shownRows_ starts with.
  // When the rebuild is skipped, the old rows still run the newest onSelect, since their lambdas
  // look it up in snapshot_.
  if (!rowsBuilt_ || keys != shownRows_) {
    rowsBuilt_ = true;
    shownRows_ = std::move(keys);
    // Everything before the closing stretch goes: rows and their dividers.
    while (rowsLayout_->count() > 1) {
      QLayoutItem* item = rowsLayout_->takeAt(0);
      if (QWidget* widget = item->widget()) {
        // Hidden now, deleted later: a click on this very row may have led here through onSelect,
        // and deleting it at once would destroy the button while its signal is still being
        // delivered.
        widget->hide();
        widget->deleteLater();
      }
      // takeAt hands over the layout item, and deleting it does not delete the widget.
      delete item;
    }
    rows_.clear();
    int at = 0;
    for (const auto& summary : snapshot_.rows) {
      auto* row = new NotesListRow(summary);
      // The id is copied into the lambda because summary belongs to a snapshot that the next
      // setSnapshot replaces while the row may live on.
      const std::string id = summary.id;
      connect(row, &QAbstractButton::clicked, this, [this, id] { runAction(snapshot_.onSelect, id); });
      // Each summary takes two places, the row and its divider: three summaries fill 0 to 5 and
      // the stretch ends up at 6.
      rowsLayout_->insertWidget(at++, row);
      rowsLayout_->insertWidget(at++, new NoteDivider(Qt::Horizontal, 0.4));
      rows_.push_back(row);
    }
    NoteSection::reveal(rowsLayout_->parentWidget());
  }
  // Outside the rebuild, because a new selection changes no key; the row selected before is
  // deselected in the same pass.
  for (NotesListRow* row : rows_) row->setSelected(snapshot_.selection == row->noteId());
}

// The colour is resolved on each paint, so the update requested when the appearance changes is
// enough to pick up the new one.
void NotesListBody::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), WelmColor::paper().resolve()); }

}  // namespace welm
