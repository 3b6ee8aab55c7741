/*
 * Assembles the badge once in its constructor from a symbol and a caption label in a tight row;
 * nothing updates it afterwards. The visible text and the accessible name come from two separate
 * constants.
 */
#include "Captions/CaptionOnDeviceBadge.h"

#include <QHBoxLayout>

#include "Design/WelmFont.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"
#include "KVZCore/Captions/CaptionCopy.h"

namespace welm {

CaptionOnDeviceBadge::CaptionOnDeviceBadge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("onDeviceBadge"));
  // The size goes along with the data, so the conversion needs no terminating null.
  setAccessibleName(QString::fromUtf8(kvz::CaptionCopy::onDeviceNote.data(),
                                      static_cast<qsizetype>(kvz::CaptionCopy::onDeviceNote.size())));
  // Fixed both ways, a surrounding layout keeps the badge at its size hint instead of stretching
  // it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  auto* glyph = new WelmSymbol(QStringLiteral("laptopcomputer"), 9, WelmColor::inkSecondary());
  glyph->setAccessibleName(QString());
  row->addWidget(glyph, 0, Qt::AlignVCenter);
  auto* label = new WelmText(QString::fromUtf8(kvz::CaptionCopy::onDeviceBadge.data(),
                                               static_cast<qsizetype>(kvz::CaptionCopy::onDeviceBadge.size())),
                             WelmFont::caption(), WelmColor::inkSecondary());
  label->setObjectName(QStringLiteral("onDeviceBadgeText"));
  row->addWidget(label, 0, Qt::AlignVCenter);
}

}  // namespace welm
