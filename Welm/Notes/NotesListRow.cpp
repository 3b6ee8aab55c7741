/*
 * Builds one row from a note summary: the title label, a date label when a date can be formed, and
 * the accessible name. The two static helpers choose the texts from the summary alone, so they can
 * be used without a row.
 */
#include "Notes/NotesListRow.h"

#include <QVBoxLayout>

#include "Design/WelmFont.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "Notes/NoteLabel.h"
#include "Notes/NoteTitleLabel.h"

namespace welm {

NotesListRow::NotesListRow(const kvz::NoteSummary& summary, QWidget* parent) : NoteRowButton(parent), noteId_(summary.id) {
  setObjectName(QStringLiteral("noteRow"));
  setProperty("noteId", QString::fromStdString(summary.id));
  setSelectedLook(WelmColor::card(), WelmColor::ink());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(2);
  auto* title = new NoteTitleLabel(titleText(summary), WelmFont::bodyMedium(), WelmColor::ink(), 2);
  title->setObjectName(QStringLiteral("rowTitle"));
  // An Ignored width keeps a long title from widening the row: the layout hands the label the
  // width there is, whatever its text would like.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(title);
  if (const auto date = dateText(summary)) {
    auto* label = new NoteLabel(QString::fromStdString(*date), WelmFont::caption(), WelmColor::inkSecondary());
    label->setObjectName(QStringLiteral("rowDate"));
    layout->addWidget(label);
  }
  setAccessibleName(title->text());
  letClicksThrough();
}

QString NotesListRow::titleText(const kvz::NoteSummary& summary) {
  return summary.title.empty() ? QString::fromUtf8(kvz::NoteCopy::untitled.data(),
                                                   static_cast<qsizetype>(kvz::NoteCopy::untitled.size()))
                               : QString::fromStdString(summary.title);
}

// With no result the constructor leaves the date label out, so such a row holds the title alone.
std::optional<std::string> NotesListRow::dateText(const kvz::NoteSummary& summary) {
  // A creation time that is present but unusable gives no date; it never falls back.
  return kvz::NoteCopy::listDate(summary.createdAt ? summary.createdAt : summary.updatedAt);
}

}  // namespace welm
