#pragma once
// One run of plain text in a design font and colour. Markup is never interpreted (outside text
// such as titles and server messages goes through here). It wraps to as many lines as it needs,
// or stays on one line elided; the colour resolves when it paints.
#include <QFont>
#include <QString>
#include <QWidget>

#include "Design/WelmColor.h"

namespace welm {

class WelmText : public QWidget {
  Q_OBJECT

 public:
  WelmText(QString text, QFont font, WelmColor colour, QWidget* parent = nullptr);

  void setText(const QString& text);
  void setTextFont(const QFont& font);
  void setColour(WelmColor colour);
  // Wrapping text grows in height for its width; one-line text elides where `elide` says.
  void setWraps(bool wraps);
  void setElide(Qt::TextElideMode elide);
  void setAlignment(Qt::Alignment alignment);
  // Points added between wrapped lines beyond the font's own spacing.
  void setLineSpacing(double extra);
  // Wrapping text stops after `lines` lines (0: no limit); a cut text ends its last line in "…"
  // and shows the whole text as its tooltip. One-line text with a limit shows that tooltip when
  // it is elided.
  void setMaxLines(int lines);
  // The text does not show whole: cut after the last line, or elided on its one line.
  bool isCut() const;

  QString text() const { return text_; }
  WelmColor colour() const { return colour_; }
  const QFont& textFont() const { return font_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return wraps_; }
  int heightForWidth(int width) const override;
  // The distance from the top to the first line's baseline.
  int firstBaseline() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void changed();
  void updateToolTip();
  int naturalWidth() const;

  QString text_;
  QFont font_;
  WelmColor colour_;
  bool wraps_ = false;
  Qt::TextElideMode elide_ = Qt::ElideRight;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  double lineSpacing_ = 0;
  int maxLines_ = 0;
};

}  // namespace welm
