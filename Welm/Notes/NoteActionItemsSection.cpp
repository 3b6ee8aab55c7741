/*
 * Shows a note's action items as clickable rows under a heading with a progress count. update is
 * the way in: it compares the new data with what was last shown and, on a difference, rebuilds all
 * rows instead of patching single ones. A click changes no stored item; it passes the wanted state
 * to the snapshot's callback, and the row is drawn anew once update brings changed items.
 */
#include "Notes/NoteActionItemsSection.h"

#include <QHBoxLayout>
#include <algorithm>

#include "Design/WelmFont.h"
#include "Design/WelmSymbol.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/SpeakerDisplay.h"
#include "Notes/NoteDetailSnapshot.h"
#include "Notes/NoteFill.h"
#include "Notes/NoteLabel.h"
#include "Notes/NoteRowButton.h"

namespace welm {

namespace {

constexpr int kOwnerChipWidth = 160;
// A string_view need not end in a null character, so the length is passed along.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

// The progress label starts without text or parent; the heading row's layout takes it in, and the
// first update fills it.
NoteActionItemsSection::NoteActionItemsSection(const NoteDetailSnapshot& snapshot, QWidget* parent)
    : NoteSection(qs(kvz::NoteCopy::actionItemsTitle), snapshot, parent),
      progress_(new NoteLabel(QString(), WelmFont::caption(), WelmColor::inkSecondary())) {
  setObjectName(QStringLiteral("actionItemsSection"));
  progress_->setObjectName(QStringLiteral("actionItemsProgress"));
  headingRow()->addWidget(progress_, 0, Qt::AlignBaseline);
  // The stretch takes the spare width, which keeps the count next to the title.
  headingRow()->addStretch(1);
}

void NoteActionItemsSection::update(const std::vector<kvz::ActionItem>& items,
                                    const std::optional<std::vector<kvz::Speaker>>& speakers) {
  // built_ matters for the first call: an empty list equals the initial items_, so without the
  // flag the line for no items would never appear. Speakers are compared too, because a renamed
  // speaker changes the owner chips while the items stay equal.
  if (built_ && items_ == items && speakers_ == speakers) return;
  built_ = true;
  items_ = items;
  speakers_ = speakers;
  // Three items with one checked pass 1 and 3 to the progress text.
  const auto done = std::count_if(items.begin(), items.end(), [](const kvz::ActionItem& item) { return item.checked; });
  progress_->setTextIfChanged(
      QString::fromStdString(kvz::NoteCopy::actionItemsProgress(done, static_cast<std::int64_t>(items.size()))));
  // The lambda captures by reference, items and speakers included, so it must run before update
  // returns.
  rebuildContent([&] {
    if (items.empty()) {
      auto* none = new NoteLabel(qs(kvz::NoteCopy::noActionItems), WelmFont::body(), WelmColor::inkSecondary());
      none->setObjectName(QStringLiteral("noActionItems"));
      content()->addWidget(none);
      return;
    }
    for (const auto& item : items) content()->addWidget(row(item, speakers));
  });
}

QWidget* NoteActionItemsSection::row(const kvz::ActionItem& item,
                                     const std::optional<std::vector<kvz::Speaker>>& speakers) {
  auto* button = new NoteRowButton;
  button->setObjectName(QStringLiteral("actionItemRow"));
  button->setProperty("itemId", QString::fromStdString(item.id));
  // The visible text sits in a child label, so the button itself needs a name for assistive tools.
  button->setAccessibleName(QString::fromStdString(item.text));
  button->setSelected(item.checked);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* mark = new WelmSymbol(item.checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 13,
                              item.checked ? WelmColor::green() : WelmColor::inkSecondary());
  mark->setObjectName(QStringLiteral("actionItemMark"));
  layout->addWidget(mark, 0, Qt::AlignTop);
  QFont font = WelmFont::body();
  font.setStrikeOut(item.checked);
  auto* text = new NoteLabel(QString::fromStdString(item.text), font,
                             item.checked ? WelmColor::inkSecondary() : WelmColor::ink());
  text->setObjectName(QStringLiteral("actionItemText"));
  text->setWrapping(true);
  layout->addWidget(text, 0, Qt::AlignTop);
  // An item without an owner label gets no chip at all.
  if (item.ownerSpeakerLabel) {
    auto* chip = new NoteFill(WelmColor::card(), 999);
    chip->setObjectName(QStringLiteral("ownerChip"));
    auto* chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(8, 2, 8, 2);
    // The name is resolved while the row is built and does not follow later speaker changes by
    // itself; the rebuild in update renews it.
    auto* name = new NoteLabel(QString::fromStdString(kvz::SpeakerDisplay::name(*item.ownerSpeakerLabel, speakers)),
                               WelmFont::caption(), WelmColor::inkSecondary());
    name->setObjectName(QStringLiteral("ownerName"));
    name->setEliding(true);
    chipLayout->addWidget(name);
    // A long name is cut in its chip; the item's text keeps the room.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    chip->setMaximumWidth(kOwnerChipWidth);
    layout->addWidget(chip, 0, Qt::AlignTop);
  }
  layout->addStretch(1);
  button->letClicksThrough();
  // Copies, because the click comes long after the reference to item may have ended.
  const std::string id = item.id;
  const bool checked = item.checked;
  // The target state is fixed when the row is built: a checked row sends false, and a second click
  // before the next update sends false again. The snapshot is read at click time, so its current
  // callback is used.
  connect(button, &QAbstractButton::clicked, this, [this, id, checked] { runAction(snapshot().onToggleActionItem, id, !checked); });
  return button;
}

}  // namespace welm
