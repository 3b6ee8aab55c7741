#pragma once
// Draws one CaptionPanelSnapshot: header with the live dot and the hide button, the caption lines
// (or a notice, or the waiting text), the cleaned section and the footnote, on a rounded card 360
// wide (square where nothing blends the window with what is under it). Each caption line shows at
// most a few rows (its newest words). Under a height limit the cleaned section, then the caption
// lines, scroll in areas of their own: the cleaned one follows the newest paragraph unless the
// user scrolled away from it; both show whole lines and paragraphs at their top. Header and
// footnote always show. Built once; each new snapshot updates it in place: caption rows are kept
// by line id and paragraph rows by paragraph id, so a volatile line's row is changed, not
// replaced, and a selection in a paragraph survives. Every text from outside is plain text.
#include <QWidget>
#include <map>
#include <vector>

#include "Captions/CaptionPanelSnapshot.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace welm {

class CaptionLineRow;
class CaptionOnDeviceBadge;
class CaptionParagraphRow;
class NoteLabel;
class WelmLiveDot;

class CaptionPanelBody : public QWidget {
  Q_OBJECT

 public:
  static constexpr int panelWidth = 360;

  explicit CaptionPanelBody(CaptionPanelSnapshot snapshot, QWidget* parent = nullptr);

  void setSnapshot(CaptionPanelSnapshot snapshot);
  const CaptionPanelSnapshot& snapshot() const { return snapshot_; }

  // The tallest the whole card may be; 0 for no limit. The cleaned section gives up its height
  // first, down to a few lines, then the caption lines down to a few rows, then both down to one.
  void setHeightLimit(int limit);
  int heightLimit() const { return heightLimit_; }
  // The height the whole content needs at the panel's width, within the limit where it can.
  int fittingHeight() const;
  // Rounded corners show only where the window system blends the window with what lies under it;
  // elsewhere the corners are square. Rounded until told otherwise.
  void setRoundedCorners(bool rounded);
  bool roundedCorners() const { return roundedCorners_; }
  // From the card's top edge to below the header row: what the user drags the panel by.
  int headerHeight() const;
  static constexpr int minimumCleanedHeight = 72;
  static constexpr int minimumLinesHeight = 60;
  static constexpr int lastResortHeight = 20;
  // The width of a caption row: the card's less its insets.
  static constexpr int contentWidth = panelWidth - 20;
  // Between caption lines, and between the cleaned section's parts and paragraphs.
  static constexpr int rowSpacing = 6;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  // The content changed; its fitting height may have too.
  void contentChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void applyContent();
  void applyLines();
  void applyCleaned();
  void applyParagraphs(const kvz::CleanedPanelView& cleaned);
  // Gives the caption lines' and the cleaned section's scrolling areas their heights under the limit.
  // True when a height changed.
  bool fitSections();
  // The caption rows' heights at the content width, oldest first.
  std::vector<int> lineRowHeights() const;
  // The heights of the cleaned section's parts (summary, earlier-paragraphs line, paragraphs,
  // pending text) at the content width, top to bottom.
  std::vector<int> cleanedItemHeights() const;
  // The height of the newest (last) items that fit in `room` together, with the spacing between
  // them; `room` itself when not even the newest fits.
  static int newestWholeHeight(const std::vector<int>& items, int room);

  CaptionPanelSnapshot snapshot_;
  WelmLiveDot* liveDot_ = nullptr;
  QWidget* notice_ = nullptr;
  NoteLabel* noticeTitle_ = nullptr;
  NoteLabel* noticeDetail_ = nullptr;
  QWidget* lines_ = nullptr;
  QScrollArea* linesScroll_ = nullptr;
  QVBoxLayout* linesLayout_ = nullptr;
  NoteLabel* waiting_ = nullptr;
  QWidget* cleanedDivider_ = nullptr;
  QWidget* cleanedTitleRow_ = nullptr;
  QWidget* cleaned_ = nullptr;
  QScrollArea* cleanedScroll_ = nullptr;
  QHBoxLayout* header_ = nullptr;
  int heightLimit_ = 0;
  bool roundedCorners_ = true;
  bool followNewest_ = true;
  NoteLabel* cleaningTitle_ = nullptr;
  QWidget* summaryBox_ = nullptr;
  CaptionOnDeviceBadge* summaryBadge_ = nullptr;
  NoteLabel* summaryText_ = nullptr;
  QWidget* paragraphs_ = nullptr;
  QVBoxLayout* paragraphsLayout_ = nullptr;
  NoteLabel* olderParagraphs_ = nullptr;
  NoteLabel* cleanedPending_ = nullptr;
  std::map<std::int64_t, CaptionLineRow*> lineRows_;
  std::map<std::int64_t, CaptionParagraphRow*> paragraphRows_;
};

}  // namespace welm
