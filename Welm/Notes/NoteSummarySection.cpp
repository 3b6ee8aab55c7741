/*
 * Builds the widgets for a note's summary from its parsed sections. update() compares the sections
 * with those last shown and rebuilds the whole content only when they differ, so repeated calls
 * with the same summary leave the widgets, and any text selected in them, in place. Each section
 * becomes one block with its heading, if it has one, above its lines.
 */
#include "Notes/NoteSummarySection.h"

#include <QHBoxLayout>

#include "Design/WelmFont.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "Notes/NoteLabel.h"

namespace welm {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QWidget* lineWidget(const kvz::SummaryLine& line) {
  const bool bullet = std::holds_alternative<kvz::SummaryLine::Bullet>(line.value);
  const std::string& text = bullet ? std::get<kvz::SummaryLine::Bullet>(line.value).text
                                   : std::get<kvz::SummaryLine::Text>(line.value).text;
  auto* label = new NoteLabel(qs(text), WelmFont::body(), WelmColor::ink());
  label->setObjectName(QStringLiteral("summaryLine"));
  label->setWrapping(true);
  label->setSelectable(true);
  if (!bullet) return label;
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* mark = new NoteLabel(QStringLiteral("-"), WelmFont::body(), WelmColor::inkSecondary());
  mark->setAccessibleName(QString());
  // The mark stays at the top while the text takes the remaining width, so the wrapped lines of a
  // bullet stay clear of the dash.
  layout->addWidget(mark, 0, Qt::AlignTop);
  layout->addWidget(label, 1);
  return row;
}

}  // namespace

NoteSummarySection::NoteSummarySection(const NoteDetailSnapshot& snapshot, QWidget* parent)
    : NoteSection(qs(kvz::NoteCopy::summaryTitle), snapshot, parent) {
  setObjectName(QStringLiteral("summarySection"));
  headingRow()->addStretch(1);
}

void NoteSummarySection::update(const std::vector<kvz::SummarySection>& sections) {
  // Without built_, a first call with no sections would equal the empty shown_ and return before
  // the "no summary" label was made.
  if (built_ && shown_ == sections) return;
  built_ = true;
  shown_ = sections;
  rebuildContent([&] {
    if (sections.empty()) {
      auto* none = new NoteLabel(qs(kvz::NoteCopy::noSummary), WelmFont::body(), WelmColor::inkSecondary());
      none->setObjectName(QStringLiteral("noSummary"));
      content()->addWidget(none);
      return;
    }
    for (const auto& section : sections) {
      // Each section has its own block so that its lines sit 4 pixels apart, whatever spacing the
      // content layout puts between sections.
      auto* block = new QWidget;
      auto* layout = new QVBoxLayout(block);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(4);
      if (section.heading) {
        auto* heading = new NoteLabel(qs(*section.heading), WelmFont::bodyMedium(), WelmColor::ink());
        heading->setObjectName(QStringLiteral("summaryHeading"));
        heading->setWrapping(true);
        heading->setSelectable(true);
        layout->addWidget(heading);
      }
      for (const auto& line : section.lines) layout->addWidget(lineWidget(line));
      content()->addWidget(block);
    }
  });
}

}  // namespace welm
