#pragma once
// Draws one CaptionPanelSnapshot: header with the live dot and the hide button, the caption lines
// (or a notice, or the waiting text), the cleaned section and the footnote, on a rounded card 360
// wide. Built once; each new snapshot updates it in place: caption rows are kept by line id and
// paragraph rows by paragraph id, so a volatile line's row is changed, not replaced, and a
// selection in a paragraph survives. Every text from outside is plain text.
#include <QWidget>
#include <map>

#include "Captions/CaptionPanelSnapshot.h"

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

  // The height the whole content needs at the panel's width.
  int fittingHeight() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  // The content changed; its fitting height may have too.
  void contentChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void applyContent();
  void applyLines();
  void applyCleaned();
  void applyParagraphs(const kvz::MacCleanedPanelView& cleaned);

  CaptionPanelSnapshot snapshot_;
  WelmLiveDot* liveDot_ = nullptr;
  QWidget* notice_ = nullptr;
  NoteLabel* noticeTitle_ = nullptr;
  NoteLabel* noticeDetail_ = nullptr;
  QWidget* lines_ = nullptr;
  QVBoxLayout* linesLayout_ = nullptr;
  NoteLabel* waiting_ = nullptr;
  QWidget* cleanedDivider_ = nullptr;
  QWidget* cleaned_ = nullptr;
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
