/*
 * Builds a caption row from two labels side by side and refills them through one path, setLine,
 * which the constructor also uses for the first line. The text label gets only the tail that fits,
 * while the accessible name is built from the uncut text.
 */
#include "Captions/CaptionLineRow.h"

#include <QHBoxLayout>

#include "Captions/CaptionLineTail.h"
#include "Design/WelmFont.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "Notes/NoteLabel.h"

namespace welm {

namespace {

WelmColor speakerColour(kvz::CaptionSpeaker speaker) {
  return speaker == kvz::CaptionSpeaker::me ? WelmColor::ink() : WelmColor::signalText();
}

}  // namespace

// The text column is what the prefix and the gap leave: a row 340 wide gives 340 - 30 - 6 = 304.
CaptionLineRow::CaptionLineRow(const kvz::CaptionLine& line, int width, QWidget* parent)
    : QWidget(parent),
      textWidth_(width - prefixWidth - spacing),
      prefix_(new NoteLabel(QString(), WelmFont::caption(), WelmColor::ink())),
      text_(new NoteLabel(QString(), WelmFont::body(), WelmColor::ink())) {
  setObjectName(QStringLiteral("captionLine"));
  prefix_->setObjectName(QStringLiteral("captionPrefix"));
  text_->setObjectName(QStringLiteral("captionText"));
  prefix_->setFixedWidth(prefixWidth);
  prefix_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setWrapping(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  // Adding the labels, made without a parent, hands their ownership to this row.
  row->addWidget(prefix_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
  setLine(line);
}

void CaptionLineRow::setLine(const kvz::CaptionLine& line) {
  const QString prefix = QString::fromStdString(kvz::CaptionCopy::speakerPrefix(line.speaker));
  const QString text = QString::fromStdString(line.text);
  prefix_->setTextIfChanged(prefix);
  prefix_->setColour(speakerColour(line.speaker));
  // Cut with the label's own font and the computed column width, so the result does not depend on
  // the layout having run.
  text_->setTextIfChanged(captionLineTail(text, text_->font(), textWidth_, maxRows));
  text_->setColour(line.isVolatile ? WelmColor::inkSecondary() : WelmColor::ink());
  // Read as one element: who, then what.
  setAccessibleName(prefix + QLatin1Char(' ') + text);
}

}  // namespace welm
