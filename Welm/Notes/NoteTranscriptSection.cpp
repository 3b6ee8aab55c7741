/*
 * Shows the transcript as one block per turn, or a single row that says it is loading or absent.
 * update() picks the cheapest way to match new data: nothing when all is equal, new label texts
 * when only the speakers changed, and a full rebuild otherwise. The rename path relies on names_
 * holding one label per turn in the order of turns_, which rebuild() sets up.
 */
#include "Notes/NoteTranscriptSection.h"

#include <QHBoxLayout>
#include <algorithm>

#include "Design/WelmFont.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/NoteExport.h"
#include "KVZCore/Notes/SpeakerDisplay.h"
#include "Notes/NoteFill.h"
#include "Notes/NoteLabel.h"
#include "Notes/NoteSpinner.h"
#include "Notes/NoteTurnBlock.h"

namespace welm {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Turns sit in groups: a widget moved among thousands of siblings costs time for each sibling, and
// every turn below a changed one moves.
constexpr std::size_t kTurnsPerGroup = 50;

QString speakerName(const kvz::SpeakerTurn& turn, const std::optional<std::vector<kvz::Speaker>>& speakers) {
  return QString::fromStdString(kvz::SpeakerDisplay::name(turn.speaker, speakers));
}

// Adds the name label to `names` as well as to the block, so blocks must be made in turn order for
// rename() to find the right label by index.
QWidget* turnBlock(const kvz::SpeakerTurn& turn, const std::optional<std::vector<kvz::Speaker>>& speakers,
                   std::vector<NoteLabel*>& names) {
  const bool me = kvz::SpeakerDisplay::isMe(turn.speaker);
  auto* name = new NoteLabel(speakerName(turn, speakers), WelmFont::caption(),
                             me ? WelmColor::ink() : WelmColor::signalText());
  name->setObjectName(QStringLiteral("turnSpeaker"));
  name->setEliding(true);
  names.push_back(name);
  // Digits of equal width, so the times of the turns line up.
  const QFont digits = WelmFont::monospaced(WelmFont::caption().pixelSize());
  const QString time = QString::fromStdString(kvz::NoteExport::timestamp(turn.start));
  auto* text = new NoteLabel(QString::fromStdString(turn.text), WelmFont::body(), WelmColor::ink());
  text->setObjectName(QStringLiteral("turnText"));
  text->setWrapping(true);
  text->setSelectable(true);
  auto* block = new NoteTurnBlock(me ? WelmColor::card() : WelmColor::surface(), name, time, digits, text);
  block->setObjectName(QStringLiteral("turn"));
  block->setProperty("isMe", me);
  return block;
}

}  // namespace

NoteTranscriptSection::NoteTranscriptSection(const NoteDetailSnapshot& snapshot, QWidget* parent)
    : NoteSection(qs(kvz::NoteCopy::transcriptTitle), snapshot, parent) {
  setObjectName(QStringLiteral("transcriptSection"));
  headingRow()->addStretch(1);
}

void NoteTranscriptSection::update(const std::vector<kvz::SpeakerTurn>& turns, bool loading,
                                   const std::optional<std::vector<kvz::Speaker>>& speakers) {
  // Turns on screen ignore the loading flag; only an empty transcript shows it.
  const bool shownLoading = turns.empty() && loading;
  // Because shownLoading is false whenever there are turns, a change of the loading flag alone
  // does not rebuild a transcript already on screen. built_ lets the first call through even when
  // it equals the initial members.
  if (built_ && loading_ == shownLoading && turns_ == turns) {
    // New names touch only the name labels, so a long transcript is not built again and text
    // selected in a turn survives a rename.
    if (speakers_ != speakers) rename(speakers);
    return;
  }
  built_ = true;
  loading_ = shownLoading;
  turns_ = turns;
  speakers_ = speakers;
  // The raw loading flag will do here, as rebuild() reads it only when there are no turns.
  rebuild(turns, loading, speakers);
}

void NoteTranscriptSection::rename(const std::optional<std::vector<kvz::Speaker>>& speakers) {
  speakers_ = speakers;
  // The two lengths differ only when no labels were made; the double bound keeps both indexes in
  // range regardless.
  for (std::size_t i = 0; i < names_.size() && i < turns_.size(); ++i) {
    names_[i]->setTextIfChanged(speakerName(turns_[i], speakers));
  }
}

void NoteTranscriptSection::rebuild(const std::vector<kvz::SpeakerTurn>& turns, bool loading,
                                    const std::optional<std::vector<kvz::Speaker>>& speakers) {
  // The labels of the last build must go first: new ones are appended, and leftovers would shift
  // every index that rename() uses.
  names_.clear();
  rebuildContent([&] {
    if (!turns.empty()) {
      names_.reserve(turns.size());
      // For 120 turns the groups are 0 to 49, 50 to 99 and 100 to 119, the last cut short by the
      // min() below.
      for (std::size_t first = 0; first < turns.size(); first += kTurnsPerGroup) {
        auto* group = new QWidget;
        group->setObjectName(QStringLiteral("turnGroup"));
        auto* layout = new QVBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        // The same spacing inside a group as between groups, so the borders of the groups do not
        // show.
        layout->setSpacing(content()->spacing());
        const std::size_t end = std::min(turns.size(), first + kTurnsPerGroup);
        for (std::size_t i = first; i < end; ++i) layout->addWidget(turnBlock(turns[i], speakers, names_));
        content()->addWidget(group);
      }
      return;
    }
    // With no turns, the flag tells a transcript that is absent from one still on its way, which
    // gets the spinner row below.
    if (!loading) {
      auto* none = new NoteLabel(qs(kvz::NoteCopy::noTranscript), WelmFont::body(), WelmColor::inkSecondary());
      none->setObjectName(QStringLiteral("noTranscript"));
      content()->addWidget(none);
      return;
    }
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("transcriptLoading"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new NoteSpinner(16));
    layout->addWidget(new NoteLabel(qs(kvz::NoteCopy::loading), WelmFont::caption(), WelmColor::inkSecondary()));
    // Takes up the spare width so that the spinner and its text stay together at the start of the
    // row.
    layout->addStretch(1);
    content()->addWidget(row);
  });
}

}  // namespace welm
