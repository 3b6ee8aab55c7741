#pragma once
// A row that is one button over its whole rectangle, blank space included. Its children draw the
// label and let every click through to the row. A selected row can show a background and a bar
// over its leading edge.
#include <QAbstractButton>
#include <optional>

#include "Design/WelmColor.h"

namespace welm {

class NoteRowButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit NoteRowButton(QWidget* parent = nullptr);

  // What a selected row draws behind its label; none draws nothing.
  void setSelectedLook(std::optional<WelmColor> background, std::optional<WelmColor> bar);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // Call once the label's widgets are in place: clicks on them reach the row.
  void letClicksThrough();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<WelmColor> background_;
  std::optional<WelmColor> bar_;
  bool selected_ = false;
};

}  // namespace welm
