/*
 * Draws one paragraph as a thin speaker bar beside a column holding a header line and the text.
 * The constructor builds the labels empty and then calls setParagraph, the same path later updates
 * take, so first and later content are set alike. The bar stores only the speaker and works out
 * its colour when painted.
 */
#include "Captions/CaptionParagraphRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Captions/CaptionOnDeviceBadge.h"
#include "Design/WelmAppearance.h"
#include "Design/WelmFont.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "Notes/NoteLabel.h"

namespace welm {

// The speaker's bar: the signal colour at 45 % for the far side, the line colour for me.
class CaptionParagraphRow::Bar : public QWidget {
 public:
  Bar() {
    setObjectName(QStringLiteral("paragraphBar"));
    setFixedWidth(2);
    // Expanding vertically makes the bar run the full height of the row, however far the text
    // wraps.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
  void setSpeaker(kvz::CaptionSpeaker speaker) {
    // A new bar already holds `me`, so a first call with `me` returns here and still paints the
    // right colour.
    if (speaker_ == speaker) return;
    speaker_ = speaker;
    update();
  }
  WelmColor colour() const {
    return speaker_ == kvz::CaptionSpeaker::farSide ? WelmColor::signal().opacity(0.45) : WelmColor::line();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour().resolve()); }

 private:
  kvz::CaptionSpeaker speaker_ = kvz::CaptionSpeaker::me;
};

CaptionParagraphRow::CaptionParagraphRow(const kvz::CleanedParagraph& paragraph, QWidget* parent)
    : QWidget(parent),
      bar_(new Bar),
      prefix_(new NoteLabel(QString(), WelmFont::caption(), WelmColor::ink())),
      badge_(new CaptionOnDeviceBadge),
      text_(new NoteLabel(QString(), WelmFont::body(), WelmColor::ink())) {
  setObjectName(QStringLiteral("paragraph"));
  prefix_->setObjectName(QStringLiteral("paragraphPrefix"));
  text_->setObjectName(QStringLiteral("paragraphText"));
  text_->setWrapping(true);
  // Comes before the interaction flags set below, which replace any set earlier.
  text_->setSelectable(true);
  // The panel never takes the keyboard focus; copying goes through the context menu.
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(bar_);
  auto* column = new QVBoxLayout;
  column->setSpacing(1);
  auto* header = new QHBoxLayout;
  header->setSpacing(4);
  header->addWidget(prefix_);
  header->addWidget(badge_);
  // Takes the spare width, so the prefix and badge stay together at the left.
  header->addStretch(1);
  column->addLayout(header);
  column->addWidget(text_);
  row->addLayout(column, 1);
  setParagraph(paragraph);
}

void CaptionParagraphRow::setParagraph(const kvz::CleanedParagraph& paragraph) {
  const QString prefix = QString::fromStdString(kvz::CaptionCopy::speakerPrefix(paragraph.speaker));
  const QString text = QString::fromStdString(paragraph.text);
  bar_->setSpeaker(paragraph.speaker);
  prefix_->setTextIfChanged(prefix);
  prefix_->setColour(paragraph.speaker == kvz::CaptionSpeaker::me ? WelmColor::ink() : WelmColor::signalText());
  badge_->setVisible(paragraph.isOnDevice());
  text_->setTextIfChanged(text);
  // Rebuilt from both parts on each call, since a change of speaker alone also alters it.
  setAccessibleName(prefix + QLatin1Char(' ') + text);
}

}  // namespace welm
