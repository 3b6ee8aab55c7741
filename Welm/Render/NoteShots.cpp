/*
 * Builds the pictures of the note window and the notes-list window from snapshots.
 * sampleNoteSnapshot gives the loaded base, small helpers return altered copies of it, and
 * noteShot or listShot wraps the function that makes one. That function runs when the shot's
 * lambda is called, so fixtures are decoded then and not while the list is built. List shots go
 * through listSnapshot, which settles what the detail pane shows.
 */
#include "Render/NoteShots.h"

#include <QVBoxLayout>

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/NoteSamples.h"
#include "KVZCore/Notes/NotesList.h"
#include "Notes/NoteDetailBody.h"
#include "Render/NoteShotFixtures.h"
#include "Notes/NotesListBody.h"

namespace welm {

namespace {

using State = kvz::NoteViewState;
using ListState = kvz::NotesListState;

constexpr const char* kNoteGroup = "회의록";
constexpr const char* kListGroup = "회의록 전체";

// A note body 520 wide, as high as its whole content: the picture shows every section unscrolled.
class NoteShotFrame : public QWidget {
 public:
  // The body is created without a parent; adding it to the layout makes the frame its parent, and
  // the frame then deletes it.
  explicit NoteShotFrame(NoteDetailSnapshot snapshot) : body_(new NoteDetailBody(std::move(snapshot))) {
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body_);
  }
  // Makes fittingSize ask heightForWidth for the height at 520, which is the body's full content
  // height.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return body_->contentHeightForWidth(width); }
  QSize sizeHint() const override { return {520, heightForWidth(520)}; }

 private:
  NoteDetailBody* body_;
};

// Leaves everything but the state at its default, so there are no turns and no recording date
// unless the caller adds them.
NoteDetailSnapshot bare(State state) {
  NoteDetailSnapshot snapshot;
  snapshot.state = std::move(state);
  return snapshot;
}

// std::get throws if the state is not Loaded, so this relies on sampleNoteSnapshot returning a
// loaded note.
NoteDetailSnapshot withTitle(std::string_view title) {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  std::get<State::Loaded>(snapshot.state.value).note.title = std::string(title);
  return snapshot;
}

// The first far-side speaker named far past any width, as another client may have saved it.
NoteDetailSnapshot withLongSpeakerName() {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  // size() counts bytes. One round is 20 bytes in UTF-8, 9 for the three syllables and 11 for the
  // rest, so 80 rounds reach exactly 1600 bytes, or 1120 characters, and no syllable is cut.
  std::string name;
  while (name.size() < 1600) name += "김하늘Montgomery-";
  // Replaces the whole speaker list, so the fixture's own name for 2A is gone.
  std::get<State::Loaded>(snapshot.state.value).note.speakers = std::vector<kvz::Speaker>{{"2A", name}};
  return snapshot;
}

// Turns with text that has no place to break: a 600-character link and 420 Hangul syllables
// written without spaces.
NoteDetailSnapshot withUnbrokenTurns() {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  std::string link = "https://meet.example.com/recordings/";
  while (link.size() < 600) link += "a1b2c3d4e5f6g7h8";
  // The 36-character start plus 36 rounds of 16 makes 612, cut here to 600. The text is plain
  // ASCII, so the cut cannot split a character.
  link.resize(600);
  std::string hangul;
  const std::string syllables[] = {"회", "의", "록", "정", "리", "중"};
  for (int i = 0; i < 420; ++i) hangul += syllables[i % 6];
  // Guards the two indexes below; with fewer than two turns the snapshot would come back
  // unchanged.
  if (snapshot.turns.size() >= 2) {
    snapshot.turns[0].text = "링크는 " + link + " 여기 있어요.";
    snapshot.turns[1].text = hangul;
  }
  return snapshot;
}

RenderUICLI::Shot noteShot(const char* name, std::function<NoteDetailSnapshot()> make) {
  return {name, kNoteGroup, true, [make] { return std::make_unique<NoteShotFrame>(make()); }};
}

// Joins a list and its detail pane. The state in detail is only a proposal: detailState weighs it
// against the list state and the selection, and its answer replaces it. The call reads both from
// the snapshot because the parameters have already been moved from.
NotesListSnapshot listSnapshot(ListState state, std::vector<kvz::NoteSummary> rows, std::string query,
                               std::optional<std::string> selection, NoteDetailSnapshot detail) {
  NotesListSnapshot snapshot;
  snapshot.state = std::move(state);
  snapshot.rows = std::move(rows);
  snapshot.query = std::move(query);
  snapshot.selection = std::move(selection);
  detail.embedded = true;
  detail.state = kvz::NotesList::detailState(snapshot.state, snapshot.selection, detail.state);
  snapshot.detail = std::move(detail);
  return snapshot;
}

RenderUICLI::Shot listShot(const char* name, std::function<NotesListSnapshot()> make) {
  return {name, kListGroup, true, [make] {
            auto body = std::make_unique<NotesListBody>(make());
            // A fixed size makes the minimum and maximum equal, so the clamps in fittingSize give
            // exactly 860 by 620 whatever the size hint says.
            body->setFixedSize(860, 620);
            return body;
          }};
}

NotesListSnapshot resultsWithSelection(std::string selection) {
  auto rows = NoteShotFixtures::sampleNoteRows();
  std::vector<std::string> ids;
  // The ids are copied in row order, and this has to happen before rows is moved away below.
  for (const auto& row : rows) ids.push_back(row.id);
  return listSnapshot(ListState{ListState::Results{ids}}, std::move(rows), std::string(), std::move(selection),
                      sampleNoteSnapshot());
}

}  // namespace

NoteDetailSnapshot sampleNoteSnapshot() {
  NoteDetailSnapshot snapshot;
  const kvz::NoteDetail note = NoteShotFixtures::sampleNote();
  // The date text is a separate field of the snapshot, so a shot that swaps in another note must
  // set it as well.
  snapshot.recordedAt = kvz::NoteCopy::recordedAt(note.createdAt);
  snapshot.state = State{State::Loaded{note}};
  snapshot.turns = NoteShotFixtures::sampleTranscript();
  return snapshot;
}

std::vector<RenderUICLI::Shot> noteShots() {
  return {
      noteShot("note-01-loaded", [] { return sampleNoteSnapshot(); }),
      noteShot("note-02-processing", [] { return bare(State{State::Processing{"summarizing"}}); }),
      noteShot("note-03-failed",
               [] { return bare(State{State::Failed{std::string(kvz::NoteCopy::notFound)}}); }),
      noteShot("note-04-loading", [] { return bare(State{State::Loading{}}); }),
      noteShot("note-05-nothing-in-it",
               [] {
                 NoteDetailSnapshot snapshot = bare(State{State::Loaded{NoteShotFixtures::shortNote()}});
                 // bare() leaves the date unset. Borrowing it is correct here because both
                 // fixtures have the same createdAt.
                 snapshot.recordedAt = sampleNoteSnapshot().recordedAt;
                 return snapshot;
               }),
      noteShot("note-06-renaming-speaker",
               [] {
                 NoteDetailSnapshot snapshot = sampleNoteSnapshot();
                 // 2B has a turn in the transcript but no display name, so this is a first naming
                 // and the draft is the editor's text.
                 snapshot.renameTarget = "2B";
                 snapshot.renameDraft = std::string(NoteShotFixtures::renameDraftName);
                 return snapshot;
               }),
      noteShot("note-07-copied",
               [] {
                 NoteDetailSnapshot snapshot = sampleNoteSnapshot();
                 snapshot.notice = std::string(kvz::NoteCopy::copied);
                 return snapshot;
               }),
      noteShot("note-08-long-title-korean", [] { return withTitle(kvz::NoteSamples::longTitleKorean); }),
      noteShot("note-09-long-title-english", [] { return withTitle(kvz::NoteSamples::longTitleEnglish); }),
      noteShot("note-10-long-speaker-name", [] { return withLongSpeakerName(); }),
      noteShot("note-11-unbroken-turn-text", [] { return withUnbrokenTurns(); }),
      listShot("notes-01-list", [] { return resultsWithSelection("n1"); }),
      listShot("notes-02-empty",
               [] {
                 return listSnapshot(ListState{ListState::Empty{}}, {}, std::string(), std::nullopt,
                                     bare(State{State::NothingSelected{}}));
               }),
      listShot("notes-03-no-results",
               [] {
                 // The search text is given twice, in the state and as the query, and the two must
                 // match.
                 return listSnapshot(ListState{ListState::NoResults{"가격표"}}, {}, "가격표", std::nullopt,
                                     bare(State{State::NothingSelected{}}));
               }),
      listShot("notes-04-other-row-selected", [] { return resultsWithSelection("n3"); }),
      listShot("notes-05-search-failed",
               [] {
                 return listSnapshot(ListState{ListState::Failed{std::string(kvz::NoteCopy::loadFailed)}}, {}, "회의",
                                     std::nullopt, bare(State{State::NothingSelected{}}));
               }),
      listShot("notes-06-long-speaker-name",
               [] {
                 NotesListSnapshot rows = resultsWithSelection("n1");
                 // Passes through listSnapshot again so that the new detail is also marked
                 // embedded and its state settled. Each member is moved once, and the selection is
                 // copied.
                 return listSnapshot(std::move(rows.state), std::move(rows.rows), std::string(), rows.selection,
                                     withLongSpeakerName());
               }),
  };
}

}  // namespace welm
