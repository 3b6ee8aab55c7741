#include "Captions/CaptionPanelBody.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <set>

#include "Captions/CaptionLineRow.h"
#include "Captions/CaptionOnDeviceBadge.h"
#include "Captions/CaptionParagraphRow.h"
#include "Captions/CaptionSummaryBox.h"
#include "Design/WelmFont.h"
#include "Design/WelmLiveDot.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "Menu/MenuPlainButton.h"
#include "Notes/NoteDivider.h"
#include "Notes/NoteLabel.h"

namespace welm {

namespace {

QString copy(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <class Widget>
Widget* named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

NoteLabel* wrapping(NoteLabel* label) {
  label->setWrapping(true);
  return label;
}

QVBoxLayout* column(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// A frameless area that scrolls `content` vertically over the card.
QScrollArea* scrolling(QWidget* content, const char* name) {
  auto* area = named(new QScrollArea, name);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFocusPolicy(Qt::NoFocus);
  area->setWidgetResizable(true);
  area->setWidget(content);
  // The card shows through: the scroll area fills its viewport and its content by default.
  area->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return area;
}

// Puts `widget` at `index` of `layout` unless it is there already.
void place(QVBoxLayout* layout, QWidget* widget, int index) {
  if (layout->indexOf(widget) == index) return;
  layout->removeWidget(widget);
  layout->insertWidget(index, widget);
}

}  // namespace

CaptionPanelBody::CaptionPanelBody(CaptionPanelSnapshot snapshot, QWidget* parent)
    : QWidget(parent), snapshot_(std::move(snapshot)) {
  setObjectName(QStringLiteral("captionPanelBody"));
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(panelWidth);
  build();
  applyContent();
  applyCleaned();
  // Hidden sections are measured before they first show; polished now, they measure as drawn.
  ensurePolished();
  fitSections();
}

void CaptionPanelBody::setHeightLimit(int limit) {
  if (limit == heightLimit_) return;
  heightLimit_ = std::max(0, limit);
  fitSections();
  updateGeometry();
}

namespace {

// A widget's height at `width` as its layout will give it.
int measured(const QWidget& item, int width) {
  const int height = item.heightForWidth(width);
  return std::max(0, height >= 0 ? height : item.sizeHint().height());
}

}  // namespace

// Both areas are measured item by item: rows added to a shown panel are shown only on a later turn
// of the event loop, and until then the layouts leave them out (the lines' one finds no height at
// all).
std::vector<int> CaptionPanelBody::lineRowHeights() const {
  std::vector<int> heights;
  for (const auto& line : snapshot_.lines) {
    const auto found = lineRows_.find(line.id);
    if (found != lineRows_.end()) heights.push_back(measured(*found->second, contentWidth));
  }
  return heights;
}

std::vector<int> CaptionPanelBody::cleanedItemHeights() const {
  // Top to bottom; the section and its paragraphs stack with the same spacing.
  std::vector<int> heights;
  if (!summaryBox_->isHidden()) heights.push_back(measured(*summaryBox_, contentWidth));
  if (!paragraphs_->isHidden() && snapshot_.cleaned) {
    if (!olderParagraphs_->isHidden()) heights.push_back(measured(*olderParagraphs_, contentWidth));
    for (const auto& paragraph : snapshot_.cleaned->visibleParagraphs()) {
      const auto found = paragraphRows_.find(paragraph.id);
      if (found != paragraphRows_.end()) heights.push_back(measured(*found->second, contentWidth));
    }
  }
  if (!cleanedPending_->isHidden()) heights.push_back(measured(*cleanedPending_, contentWidth));
  return heights;
}

int CaptionPanelBody::newestWholeHeight(const std::vector<int>& items, int room) {
  // The newest first: both areas show the newest at their bottom.
  int height = 0;
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    const int next = height + (height > 0 ? rowSpacing : 0) + *item;
    if (next > room) break;
    height = next;
  }
  // Not even the newest fits: its newest rows, rather than nothing.
  return height > 0 ? height : room;
}

bool CaptionPanelBody::fitSections() {
  const bool linesShown = !linesScroll_->isHidden();
  const bool cleanedShown = !cleanedScroll_->isHidden();
  const std::vector<int> rows = linesShown ? lineRowHeights() : std::vector<int>{};
  const std::vector<int> items = cleanedShown ? cleanedItemHeights() : std::vector<int>{};
  constexpr int all = std::numeric_limits<int>::max();
  const int linesContent = rows.empty() ? 0 : newestWholeHeight(rows, all);
  const int cleanedContent = items.empty() ? 0 : newestWholeHeight(items, all);
  // The whole card with both areas at their content's height, from the card as laid out now.
  const int linesFixed = linesShown ? linesScroll_->minimumHeight() : 0;
  const int cleanedFixed = cleanedShown ? cleanedScroll_->minimumHeight() : 0;
  const int whole = layout()->totalHeightForWidth(panelWidth) - linesFixed - cleanedFixed + linesContent + cleanedContent;
  int excess = heightLimit_ > 0 ? whole - heightLimit_ : 0;
  int linesHeight = linesContent;
  int cleanedHeight = cleanedContent;
  // What each area gives up, in turn, and the least it keeps (never more than its content).
  const struct {
    int* height;
    int content;
    int floor;
  } turns[] = {{&cleanedHeight, cleanedContent, minimumCleanedHeight},
               {&linesHeight, linesContent, minimumLinesHeight},
               {&cleanedHeight, cleanedContent, lastResortHeight},
               {&linesHeight, linesContent, lastResortHeight}};
  for (const auto& turn : turns) {
    if (excess <= 0) break;
    const int next = std::max(std::min(turn.content, turn.floor), *turn.height - excess);
    if (next >= *turn.height) continue;
    excess -= *turn.height - next;
    *turn.height = next;
  }
  // Whole lines only: a line cut at the top would lose its speaker. The cleaned section takes back
  // what that leaves over and, while it follows the newest paragraph, shows whole ones too.
  if (linesHeight < linesContent) {
    const int shown = newestWholeHeight(rows, linesHeight);
    cleanedHeight = std::min(cleanedContent, cleanedHeight + linesHeight - shown);
    linesHeight = shown;
  }
  if (cleanedHeight < cleanedContent && followNewest_) cleanedHeight = newestWholeHeight(items, cleanedHeight);
  // Only a change lays the card out again, so a layout pass that finds nothing new ends here.
  if (linesHeight == linesFixed && cleanedHeight == cleanedFixed &&
      linesScroll_->maximumHeight() == linesFixed && cleanedScroll_->maximumHeight() == cleanedFixed) {
    return false;
  }
  linesScroll_->setFixedHeight(linesHeight);
  cleanedScroll_->setFixedHeight(cleanedHeight);
  layout()->invalidate();
  return true;
}

bool CaptionPanelBody::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Rows shown for the first time are polished only now and may measure differently.
  if (event->type() == QEvent::LayoutRequest && fitSections()) {
    updateGeometry();
    emit contentChanged();
  }
  return handled;
}

int CaptionPanelBody::headerHeight() const {
  return layout()->contentsMargins().top() + header_->sizeHint().height();
}

void CaptionPanelBody::build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(10, 10, 10, 10);
  root->setSpacing(6);

  auto* header = new QHBoxLayout;
  header_ = header;
  header->setSpacing(6);
  liveDot_ = named(new WelmLiveDot(snapshot_.isRunning, 7), "liveDot");
  header->addWidget(liveDot_, 0, Qt::AlignVCenter);
  header->addWidget(named(new WelmText(copy(kvz::CaptionCopy::panelTitle), WelmFont::overline(), WelmColor::inkSecondary()),
                          "panelTitle"),
                    0, Qt::AlignVCenter);
  header->addStretch(1);
  auto* hide = named(new MenuPlainButton, "hideButton");
  hide->setAccessibleName(copy(kvz::CaptionCopy::hidePanel));
  hide->setFocusPolicy(Qt::NoFocus);
  hide->addLabelWidget(new WelmSymbol(QStringLiteral("xmark"), 9, WelmColor::inkSecondary(), 14));
  connect(hide, &QAbstractButton::clicked, this, [this] {
    if (snapshot_.onHide) snapshot_.onHide();
  });
  header->addWidget(hide, 0, Qt::AlignVCenter);
  root->addLayout(header);
  root->addWidget(new NoteDivider(Qt::Horizontal, 0.5));

  notice_ = named(new QWidget, "notice");
  auto* notice = column(notice_, 2);
  noticeTitle_ = named(wrapping(new NoteLabel(QString(), WelmFont::bodyMedium(), WelmColor::ink())), "noticeTitle");
  noticeDetail_ = named(wrapping(new NoteLabel(QString(), WelmFont::caption(), WelmColor::inkSecondary())), "noticeDetail");
  notice->addWidget(noticeTitle_);
  notice->addWidget(noticeDetail_);
  root->addWidget(notice_);

  lines_ = named(new QWidget, "captionLines");
  linesLayout_ = column(lines_, rowSpacing);
  linesScroll_ = scrolling(lines_, "captionLinesScroll");
  // No bar: it would narrow the rows it measures; the newest line is always the one in view.
  linesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QScrollBar* linesBar = linesScroll_->verticalScrollBar();
  connect(linesBar, &QScrollBar::rangeChanged, this, [linesBar](int, int maximum) { linesBar->setValue(maximum); });
  root->addWidget(linesScroll_);

  waiting_ = named(wrapping(new NoteLabel(copy(kvz::CaptionCopy::waiting), WelmFont::body(), WelmColor::inkSecondary())),
                   "waitingText");
  root->addWidget(waiting_);

  cleanedDivider_ = named(new NoteDivider(Qt::Horizontal, 0.5), "cleanedDivider");
  root->addWidget(cleanedDivider_);
  // The section's title stays put above the part that scrolls.
  cleanedTitleRow_ = named(new QWidget, "cleanedTitleRow");
  auto* title = new QHBoxLayout(cleanedTitleRow_);
  title->setContentsMargins(0, 0, 0, 0);
  title->setSpacing(6);
  title->addWidget(named(new WelmText(copy(kvz::CaptionCopy::cleanedTitle), WelmFont::overline(), WelmColor::inkSecondary()),
                         "cleanedTitle"));
  cleaningTitle_ = named(new NoteLabel(copy(kvz::CaptionCopy::cleaning), WelmFont::caption(), WelmColor::inkSecondary()),
                         "cleaningTitle");
  title->addWidget(cleaningTitle_);
  title->addStretch(1);
  root->addWidget(cleanedTitleRow_);
  cleaned_ = named(new QWidget, "cleanedSection");
  auto* cleaned = column(cleaned_, rowSpacing);

  auto* summary = new CaptionSummaryBox;
  summaryBox_ = summary;
  auto* summaryHeader = new QHBoxLayout;
  summaryHeader->setSpacing(4);
  summaryHeader->addWidget(named(new NoteLabel(copy(kvz::CaptionCopy::summaryTitle), WelmFont::caption(), WelmColor::inkSecondary()),
                                 "summaryTitle"));
  summaryBadge_ = named(new CaptionOnDeviceBadge, "summaryBadge");
  summaryHeader->addWidget(summaryBadge_);
  summaryHeader->addStretch(1);
  summary->contentLayout()->addLayout(summaryHeader);
  summaryText_ = named(wrapping(new NoteLabel(QString(), WelmFont::body(), WelmColor::ink())), "summaryText");
  summaryText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary->contentLayout()->addWidget(summaryText_);
  cleaned->addWidget(summaryBox_);

  paragraphs_ = named(new QWidget, "paragraphs");
  paragraphsLayout_ = column(paragraphs_, rowSpacing);
  olderParagraphs_ = named(wrapping(new NoteLabel(QString(), WelmFont::caption(), WelmColor::inkSecondary())), "olderParagraphs");
  paragraphsLayout_->addWidget(olderParagraphs_);
  cleaned->addWidget(paragraphs_);
  cleanedPending_ = named(wrapping(new NoteLabel(QString(), WelmFont::caption(), WelmColor::inkSecondary())), "cleanedPending");
  cleaned->addWidget(cleanedPending_);
  cleanedScroll_ = scrolling(cleaned_, "cleanedScroll");
  QScrollBar* bar = cleanedScroll_->verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (followNewest_) bar->setValue(maximum);
  });
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followNewest_ = value >= bar->maximum(); });
  root->addWidget(cleanedScroll_);

  root->addWidget(new NoteDivider(Qt::Horizontal, 0.5));
  auto* footnote = new QHBoxLayout;
  footnote->setSpacing(4);
  auto* info = new WelmSymbol(QStringLiteral("info.circle"), 9, WelmColor::inkSecondary());
  info->setAccessibleName(QString());
  footnote->addWidget(info, 0, Qt::AlignTop);
  footnote->addWidget(named(wrapping(new NoteLabel(copy(kvz::CaptionCopy::footnote), WelmFont::caption(), WelmColor::inkSecondary())),
                            "footnote"),
                      1);
  root->addLayout(footnote);
}

void CaptionPanelBody::setSnapshot(CaptionPanelSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  liveDot_->setLive(snapshot_.isRunning);
  applyContent();
  applyCleaned();
  // Nested layouts keep their measurements until the event loop gets to them; the new content is
  // measured now, so the window takes its height at once.
  for (QLayout* nested : findChildren<QLayout*>()) nested->invalidate();
  layout()->invalidate();
  fitSections();
  updateGeometry();
  emit contentChanged();
}

void CaptionPanelBody::applyContent() {
  const bool unsupported = !snapshot_.supported;
  const bool failed = !unsupported && snapshot_.failure.has_value();
  if (unsupported) {
    noticeTitle_->setTextIfChanged(copy(kvz::CaptionCopy::unsupportedTitle));
    noticeTitle_->setColour(WelmColor::ink());
    noticeDetail_->setTextIfChanged(copy(kvz::CaptionCopy::unsupportedDetail));
  } else if (failed) {
    noticeTitle_->setTextIfChanged(QString::fromStdString(*snapshot_.failure));
    noticeTitle_->setColour(WelmColor::amber());
    noticeDetail_->setTextIfChanged(copy(kvz::CaptionCopy::failedDetail));
  }
  const bool notice = unsupported || failed;
  notice_->setVisible(notice);
  linesScroll_->setVisible(!notice && !snapshot_.lines.empty());
  waiting_->setVisible(!notice && snapshot_.lines.empty());
  // Rows follow the feed even under a notice, so the lines are current when it clears.
  applyLines();
}

void CaptionPanelBody::applyLines() {
  std::set<std::int64_t> ids;
  for (const auto& line : snapshot_.lines) ids.insert(line.id);
  for (auto it = lineRows_.begin(); it != lineRows_.end();) {
    if (ids.count(it->first) != 0) {
      ++it;
      continue;
    }
    delete it->second;
    it = lineRows_.erase(it);
  }
  int index = 0;
  for (const auto& line : snapshot_.lines) {
    auto found = lineRows_.find(line.id);
    if (found == lineRows_.end()) {
      found = lineRows_.emplace(line.id, new CaptionLineRow(line, contentWidth)).first;
      found->second->ensurePolished();
    } else {
      found->second->setLine(line);
    }
    place(linesLayout_, found->second, index++);
  }
}

void CaptionPanelBody::applyCleaned() {
  const bool shown = snapshot_.cleaned.has_value();
  cleanedDivider_->setVisible(shown);
  cleanedTitleRow_->setVisible(shown);
  cleanedScroll_->setVisible(shown);
  const kvz::CleanedPanelView empty;
  const kvz::CleanedPanelView& view = shown ? *snapshot_.cleaned : empty;
  cleaningTitle_->setVisible(view.working);
  const bool summary = view.summary && !view.summary->empty();
  summaryBox_->setVisible(summary);
  summaryBadge_->setVisible(view.summaryOnDevice);
  summaryText_->setTextIfChanged(summary ? QString::fromStdString(*view.summary) : QString());
  paragraphs_->setVisible(!view.paragraphs.empty());
  cleanedPending_->setVisible(view.paragraphs.empty());
  cleanedPending_->setTextIfChanged(copy(view.working ? kvz::CaptionCopy::cleaning : kvz::CaptionCopy::cleanedPending));
  applyParagraphs(view);
}

void CaptionPanelBody::applyParagraphs(const kvz::CleanedPanelView& cleaned) {
  const std::int64_t hidden = cleaned.hiddenParagraphCount();
  olderParagraphs_->setVisible(hidden >= 1);
  if (hidden >= 1) olderParagraphs_->setTextIfChanged(QString::fromStdString(kvz::CaptionCopy::olderParagraphs(hidden)));

  const auto visible = cleaned.visibleParagraphs();
  std::set<std::int64_t> ids;
  for (const auto& paragraph : visible) ids.insert(paragraph.id);
  for (auto it = paragraphRows_.begin(); it != paragraphRows_.end();) {
    if (ids.count(it->first) != 0) {
      ++it;
      continue;
    }
    delete it->second;
    it = paragraphRows_.erase(it);
  }
  int index = 1;  // after the earlier-paragraphs line
  for (const auto& paragraph : visible) {
    auto found = paragraphRows_.find(paragraph.id);
    if (found == paragraphRows_.end()) {
      found = paragraphRows_.emplace(paragraph.id, new CaptionParagraphRow(paragraph)).first;
      found->second->ensurePolished();
    } else {
      found->second->setParagraph(paragraph);
    }
    place(paragraphsLayout_, found->second, index++);
  }
}

void CaptionPanelBody::setRoundedCorners(bool rounded) {
  if (rounded == roundedCorners_) return;
  roundedCorners_ = rounded;
  update();
}

int CaptionPanelBody::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

int CaptionPanelBody::fittingHeight() const { return heightForWidth(panelWidth); }

QSize CaptionPanelBody::sizeHint() const { return {panelWidth, fittingHeight()}; }

void CaptionPanelBody::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!roundedCorners_) {
    // Every pixel opaque: nothing blends the window with what is under it.
    painter.fillRect(rect(), WelmColor::card().resolve());
    painter.setPen(QPen(WelmColor::line().resolve(), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  // The border is stroked inside the card's bounds.
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(shape, WelmColor::card().resolve());
  painter.setPen(QPen(WelmColor::line().resolve(), 1));
  painter.drawPath(shape);
}

}  // namespace welm
