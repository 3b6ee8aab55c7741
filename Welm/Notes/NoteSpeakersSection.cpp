/*
 * Lists the people of a note, the user first, and lets one speaker at a time be renamed in place.
 * update() takes the whole state and rebuilds the rows only when the candidates, speakers or
 * rename target change; the draft and the saving state go straight to the editor. The editor is a
 * single set of widgets that moves into the row of the speaker being renamed. Clicks and edits
 * change nothing in the rows themselves: they run the snapshot's actions, and the result comes
 * back through update().
 */
#include "Notes/NoteSpeakersSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "Design/WelmButton.h"
#include "Design/WelmFont.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmSymbol.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/SpeakerDisplay.h"
#include "Notes/NoteDetailSnapshot.h"
#include "Notes/NoteFill.h"
#include "Notes/NoteLabel.h"
#include "Notes/NotePlainButton.h"
#include "Notes/NoteRowButton.h"
#include "Notes/NoteSpinner.h"
#include "Notes/NoteTextField.h"

namespace welm {

namespace {

// Passes the length along, so the text needs no terminating zero.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QWidget* dot(WelmColor colour) {
  auto* circle = new NoteFill(colour, 4);
  circle->setFixedSize(8, 8);
  return circle;
}

}  // namespace

NoteSpeakersSection::NoteSpeakersSection(const NoteDetailSnapshot& snapshot, QWidget* parent)
    : NoteSection(qs(kvz::NoteCopy::speakersTitle), snapshot, parent),
      editor_(new QWidget(this)),
      field_(new NoteTextField(editor_)),
      spinner_(new NoteSpinner(16, editor_)),
      save_(new WelmButton(WelmButtonLabel{qs(kvz::NoteCopy::save)}, std::make_shared<WelmSecondaryButtonStyle>(false),
                           editor_)),
      people_(new NoteLabel(QString(), WelmFont::caption(), WelmColor::inkSecondary())),
      limitHint_(new NoteLabel(QString::fromStdString(kvz::NoteCopy::nameLimitHint(kNameLimit)), WelmFont::caption(),
                             WelmColor::inkSecondary())) {
  setObjectName(QStringLiteral("speakersSection"));
  people_->setObjectName(QStringLiteral("speakersCount"));
  headingRow()->addWidget(people_, 0, Qt::AlignBaseline);
  headingRow()->addStretch(1);

  editor_->setObjectName(QStringLiteral("renameEditor"));
  auto* column = new QVBoxLayout(editor_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  column->addLayout(layout);
  // Under the field, from its left edge: shown after an edit that did not fit.
  limitHint_->setObjectName(QStringLiteral("renameLimitHint"));
  limitHint_->setContentsMargins(14, 0, 0, 0);
  // Hidden explicitly, which also makes reveal() skip it; otherwise a rebuild could show the hint
  // with no edit cut.
  limitHint_->hide();
  column->addWidget(limitHint_);
  layout->addWidget(dot(WelmColor::signal()));
  field_->setObjectName(QStringLiteral("renameField"));
  field_->setPlaceholderText(qs(kvz::NoteCopy::rename));
  field_->setFont(WelmFont::body());
  field_->setMaximumWidth(180);
  // The same constant as in the hint's text, so the number the user reads is the one the field is
  // given.
  field_->setCharacterLimit(kNameLimit);
  layout->addWidget(field_, 1);
  spinner_->setObjectName(QStringLiteral("renameSpinner"));
  layout->addWidget(spinner_);
  save_->setObjectName(QStringLiteral("renameSave"));
  layout->addWidget(save_);
  auto* cancel = new NotePlainButton(qs(kvz::NoteCopy::cancel), QString(), 0, WelmFont::caption(),
                                     WelmColor::inkSecondary(), editor_);
  cancel->setObjectName(QStringLiteral("renameCancel"));
  layout->addWidget(cancel);
  layout->addStretch(1);
  editor_->hide();

  // An edit that was cut shows the hint and the next one that fits hides it. The action is looked
  // up in the snapshot when the edit happens, not when the connection is made.
  connect(field_, &NoteTextField::edited, this, [this](const QString& text, bool cut) {
    limitHint_->setVisible(cut);
    runAction(this->snapshot().onRenameDraft, text.toStdString());
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] { runAction(this->snapshot().onCommitRename); });
  connect(save_, &QAbstractButton::clicked, this, [this] { runAction(this->snapshot().onCommitRename); });
  connect(cancel, &QAbstractButton::clicked, this, [this] { runAction(this->snapshot().onCancelRename); });
}

void NoteSpeakersSection::update(const std::vector<std::string>& candidates,
                                 const std::optional<std::vector<kvz::Speaker>>& speakers,
                                 const std::optional<std::string>& renameTarget, const std::string& renameDraft,
                                 bool renameSaving) {
  // A target that is not a candidate opens no editor.
  std::optional<std::string> target = renameTarget;
  // Checked before the comparison below, so a target outside the candidates counts as none and
  // closes an open editor.
  if (target && std::find(candidates.begin(), candidates.end(), *target) == candidates.end()) target.reset();
  // built_ lets the first call through even if its inputs equal the stored starting values;
  // without it an empty note would never get its first build.
  if (!built_ || candidates_ != candidates || speakers_ != speakers || target_ != target) {
    built_ = true;
    candidates_ = candidates;
    speakers_ = speakers;
    // Must be worked out before target_ is overwritten. Going from none to B, or from A to B,
    // counts as opened; a later update still on B does not, so it does not pull the focus back to
    // the field.
    const bool opened = target && target != target_;
    // The hint belongs to the last speaker's edit and must not carry over to the next.
    if (target != target_) limitHint_->hide();
    target_ = target;
    rebuildRows(candidates, speakers, target);
    // After the rebuild, because only then is the editor back in the layout and marked visible.
    if (opened) field_->setFocus(Qt::OtherFocusReason);
  }
  // Outside the comparison, so a changed draft reaches the field without rebuilding the rows
  // around it.
  const QString draft = QString::fromStdString(renameDraft);
  field_->setTextFromSnapshot(draft);
  spinner_->setVisible(renameSaving);
  save_->setVisible(!renameSaving);
}

void NoteSpeakersSection::rebuildRows(const std::vector<std::string>& candidates,
                                      const std::optional<std::vector<kvz::Speaker>>& speakers,
                                      const std::optional<std::string>& target) {
  // The user is not among the candidates, so one is added: 3 candidates give 4 people.
  people_->setTextIfChanged(QString::fromStdString(kvz::NoteCopy::people(static_cast<std::int64_t>(candidates.size()) + 1)));
  // The editor is passed as the widget to keep. Without that, clearing the content would delete it
  // together with the field, spinner and save button, which later updates still use.
  rebuildContent(
      [&] {
        // Set explicitly either way: with no target the editor stays a child of the section but in
        // no row, and reveal() leaves it hidden.
        editor_->setVisible(target.has_value());
        auto* me = new QWidget;
        me->setObjectName(QStringLiteral("meRow"));
        auto* meLayout = new QHBoxLayout(me);
        meLayout->setContentsMargins(0, 0, 0, 0);
        meLayout->setSpacing(6);
        meLayout->addWidget(dot(WelmColor::ink()));
        meLayout->addWidget(new NoteLabel(qs(kvz::NoteCopy::me), WelmFont::body(), WelmColor::ink()));
        meLayout->addStretch(1);
        content()->addWidget(me);
        for (const auto& label : candidates) {
          // With candidates A and B and target B the content is the user's row, a row for A, the
          // editor in B's place, then the hint.
          content()->addWidget(target == label ? editor_ : speakerRow(label, speakers));
        }
        auto* hint = new NoteLabel(qs(kvz::NoteCopy::renameHint), WelmFont::caption(), WelmColor::inkSecondary());
        hint->setObjectName(QStringLiteral("renameHint"));
        hint->setWrapping(true);
        content()->addWidget(hint);
      },
      editor_, !candidates.empty());
}

QWidget* NoteSpeakersSection::speakerRow(const std::string& label, const std::optional<std::vector<kvz::Speaker>>& speakers) {
  // The name is only for display and accessibility; the rename action and the row's property carry
  // the label, which is what update() matches against the candidates.
  const QString name = QString::fromStdString(kvz::SpeakerDisplay::name(label, speakers));
  auto* row = new NoteRowButton;
  row->setObjectName(QStringLiteral("speakerRow"));
  row->setProperty("label", QString::fromStdString(label));
  row->setAccessibleName(qs(kvz::NoteCopy::rename) + QStringLiteral(", ") + name);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(dot(WelmColor::signal()));
  auto* text = new NoteLabel(name, WelmFont::body(), WelmColor::ink());
  text->setObjectName(QStringLiteral("speakerName"));
  text->setEliding(true);
  layout->addWidget(text);
  layout->addWidget(new WelmSymbol(QStringLiteral("pencil"), 10, WelmColor::inkSecondary()));
  layout->addStretch(1);
  // Must follow the last child added, since it covers only the widgets present at the call.
  row->letClicksThrough();
  // The label is captured by value because the click comes long after the reference passed in may
  // have gone. The action can lead to a rebuild that removes this very row during its click, which
  // works because clearContent() deletes widgets later.
  connect(row, &QAbstractButton::clicked, this, [this, label] { runAction(snapshot().onStartRename, label); });
  return row;
}

}  // namespace welm
