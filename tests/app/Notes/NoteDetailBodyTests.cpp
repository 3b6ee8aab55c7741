/*
 * Drives a NoteDetailBody the way its owner would: each test fills a NoteDetailSnapshot, shows it,
 * and then looks up child widgets by object name to read their text, geometry, palette or flags.
 * Follow-up steps edit the same snapshot and hand it to the same body again, so widget pointers
 * and the transcript rebuild count can be compared across updates. User actions go the other way,
 * as mouse, key and input method events whose results arrive in callbacks stored in the snapshot;
 * the body changes only when a new snapshot is set. The last two tests build no widget and check
 * the fonts and the fixture data.
 */
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <cmath>
#include <QInputMethodEvent>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "Design/WelmFont.h"
#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/NoteSamples.h"
#include "KVZCore/Wire/WireCodec.h"
#include "Notes/NoteDetailBody.h"
#include "Notes/NoteFill.h"
#include "Notes/NoteLabel.h"
#include "Notes/NoteRowButton.h"
#include "Render/NoteShotFixtures.h"
#include "Render/NoteShots.h"
#include "Notes/NoteSpeakersSection.h"
#include "Notes/NoteTextField.h"
#include "Notes/NoteTitleLabel.h"
#include "Notes/NoteTurnBlock.h"
#include "NoteWindowsSupport.h"

namespace welm::test {
namespace {

using State = kvz::NoteViewState;

// The length is passed along because a string_view need not end in a null byte.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Sets the state alone and leaves the other fields at their defaults, for states that carry no
// note.
NoteDetailSnapshot bare(State state) {
  NoteDetailSnapshot snapshot;
  snapshot.state = std::move(state);
  return snapshot;
}

// Returns a reference into the snapshot, so edits change what the next publish shows. The state
// must be Loaded: std::get throws std::bad_variant_access on any other.
kvz::NoteDetail& noteOf(NoteDetailSnapshot& snapshot) { return std::get<State::Loaded>(snapshot.state.value).note; }

// Times are in seconds from the start of the recording, and the speaker is a label such as "2A",
// not a display name.
kvz::SpeakerTurn turn(double start, double end, const char* speaker, const char* text) {
  kvz::SpeakerTurn t;
  t.start = start;
  t.end = end;
  t.speaker = speaker;
  t.text = text;
  return t;
}

// The owner is a speaker label; leaving it out gives an item without an owner chip. The text is
// built from the id, so every item made here reads differently as long as the ids differ.
kvz::ActionItem item(const char* id, std::int64_t order, bool checked, std::optional<std::string> owner = std::nullopt) {
  kvz::ActionItem i;
  i.id = id;
  i.text = std::string("할 일 ") + id;
  i.orderIndex = order;
  i.checked = checked;
  i.ownerSpeakerLabel = std::move(owner);
  return i;
}

// A body shown at the note window's size, laid out.
struct ShownBody {
  // Events are processed after show() so that pending layout work has run before a test reads
  // geometry or clicks at a position.
  explicit ShownBody(NoteDetailSnapshot snapshot) : body(std::move(snapshot)) {
    body.resize(520, 900);
    body.show();
    QCoreApplication::processEvents();
  }
  // Updates the existing body instead of making a new one, which is what lets tests check that a
  // widget or a count survived. Pointers to rows that the new snapshot replaces have to be fetched
  // again.
  void republish(const NoteDetailSnapshot& snapshot) {
    body.setSnapshot(snapshot);
    QCoreApplication::processEvents();
  }
  NoteDetailBody body;
};

// Receives every URL the desktop services would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  int opened = 0;
 public slots:
  // QDesktopServices calls this by its name, "open", so it has to stay a slot taking one QUrl, and
  // the class needs Q_OBJECT and the moc include at the end.
  void open(const QUrl&) { ++opened; }
};

class NoteDetailBodyTest : public ::testing::Test {
 protected:
  AppearanceGuard appearance;
};

struct StateCase {
  const char* name;
  NoteDetailSnapshot snapshot;
  std::vector<std::pair<const char*, QString>> texts;  // object name, text ("" only checks it is shown)
};

TEST_F(NoteDetailBodyTest, EveryStateShowsItsChildrenAndDrawsInBothAppearances) {
  NoteDetailSnapshot blankWithNotice = bare(State{State::Blank{}});
  blankWithNotice.notice = std::string(kvz::NoteCopy::copied);
  std::vector<StateCase> cases{
      {"loading", bare(State{State::Loading{}}), {{"loadingText", q(kvz::NoteCopy::loading)}}},
      {"processing-stage",
       bare(State{State::Processing{"summarizing"}}),
       {{"processingTitle", QStringLiteral("회의록을 만들고 있어요")}, {"processingDetail", QString()}, {"processingBar", {}}}},
      {"processing-hint",
       bare(State{State::Processing{}}),
       {{"processingTitle", QStringLiteral("회의록을 만들고 있어요")}, {"processingDetail", q(kvz::NoteCopy::processingHint)}}},
      {"failed",
       bare(State{State::Failed{"서버에 닿지 못했어요"}}),
       {{"failureMessage", QStringLiteral("서버에 닿지 못했어요")}, {"retryButton", {}}, {"failedOpenInWebButton", {}}}},
      {"nothing-selected", bare(State{State::NothingSelected{}}), {{"pickNote", q(kvz::NoteCopy::pickNote)}}},
      {"blank-notice", blankWithNotice, {{"notice", q(kvz::NoteCopy::copied)}}},
      {"loaded",
       sampleNoteSnapshot(),
       {{"noteTitle", QStringLiteral("주간 제품 회의, 웹 앱 1.0.3")},
        {"metaLine", QString()},
        {"copyMarkdownButton", {}},
        {"copyTextButton", {}},
        {"openInWebButton", {}},
        {"actionItemsProgress", QStringLiteral("3개 중 1개 했어요")},
        {"speakersCount", QStringLiteral("3명")}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoteDetailBody body(c.snapshot);
    // The height comes from the body's own measure at width 520, so the picture takes in the
    // content instead of what fits a fixed window height.
    body.setFixedSize(520, body.contentHeightForWidth(520));
    for (const auto& [name, text] : c.texts) {
      QWidget* widget = one(body, QLatin1String(name));
      // Only a QLabel with an expected text is compared. Buttons and the progress bar are just
      // looked up, and so is a label whose wording is left open.
      if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !text.isEmpty()) {
        EXPECT_EQ(label->text(), text) << name;
      }
    }
    const QImage light = picture(body, false, QStringLiteral("note-state-") + QLatin1String(c.name));
    const QImage dark = picture(body, true, QStringLiteral("note-state-") + QLatin1String(c.name));
    EXPECT_FALSE(RenderUICLI::isBlank(light));
    EXPECT_FALSE(RenderUICLI::isBlank(dark));
    // Two non-blank pictures could still be identical; the darker average shows that the
    // appearance reached the drawing.
    EXPECT_LT(meanLightness(dark), meanLightness(light));
  }
}

TEST_F(NoteDetailBodyTest, TheStageTextOfProcessingIsShown) {
  ShownBody view(bare(State{State::Processing{"summarizing"}}));
  EXPECT_FALSE(labelText(view.body, QStringLiteral("processingDetail")).isEmpty());
  // A known stage must give wording of its own, not the general hint used when no stage is given.
  // The exact words are left open.
  EXPECT_NE(labelText(view.body, QStringLiteral("processingDetail")), q(kvz::NoteCopy::processingHint));
}

TEST_F(NoteDetailBodyTest, ANoticeStandsAtTheBottomOverEveryState) {
  for (State state : {State{State::Blank{}}, State{State::Loading{}}, State{State::Failed{"x"}}}) {
    NoteDetailSnapshot snapshot = bare(state);
    snapshot.notice = "복사했어요";
    ShownBody view(snapshot);
    auto* notice = one<QLabel>(view.body, QStringLiteral("notice"));
    ASSERT_NE(notice, nullptr);
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge. In a
    // body 900 high the notice ends at 880, which makes bottom() 879.
    EXPECT_EQ(notice->geometry().bottom() + 1, view.body.height() - 20);
    // One pixel of slack covers the rounding when a width is odd and its centre falls between two
    // pixels.
    EXPECT_NEAR(notice->geometry().center().x(), view.body.width() / 2, 1);
  }
}

TEST_F(NoteDetailBodyTest, TitlesAreCutAfterTwoLinesAndBlankOnesReadUntitled) {
  // The font is taken from a real label, so lines() measures with what such a label uses. It is
  // copied here because the temporary label is gone after this statement.
  const QFont font = NoteTitleLabel(QString(), QFont(), WelmColor::ink(), 2).font();
  const auto lines = NoteTitleLabel::lines(q(kvz::NoteSamples::longTitleEnglish), font, 200, 2);
  ASSERT_EQ(lines.size(), 2);
  // U+2026 is the ellipsis that marks a cut title. The short title below fits and must come back
  // as one line without it.
  EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
  EXPECT_EQ(NoteTitleLabel::lines(QStringLiteral("짧은 제목"), font, 200, 2), QStringList{QStringLiteral("짧은 제목")});

  // A title of spaces counts as blank, just like an empty one.
  for (const char* title : {"", "   "}) {
    NoteDetailSnapshot snapshot = sampleNoteSnapshot();
    noteOf(snapshot).title = title;
    ShownBody view(snapshot);
    EXPECT_EQ(labelText(view.body, QStringLiteral("noteTitle")), q(kvz::NoteCopy::untitled));
  }
  ShownBody view(sampleNoteSnapshot());
  // Fetched before the long title is published and used after it, so this also relies on the body
  // keeping its title label across snapshots.
  auto* title = one<NoteTitleLabel>(view.body, QStringLiteral("noteTitle"));
  view.republish([] {
    auto s = sampleNoteSnapshot();
    noteOf(s).title = std::string(kvz::NoteSamples::longTitleKorean);
    return s;
  }());
  const QFontMetricsF metrics(title->font());
  // heightForWidth() gives whole pixels while the line spacing can be fractional, hence the
  // rounding up: a spacing of 27.3 allows 54.6, so 55.
  EXPECT_LE(title->heightForWidth(title->width()), std::ceil(metrics.lineSpacing() * 2));
}

TEST_F(NoteDetailBodyTest, TheMetaLineJoinsTheRecordingTimeAndTheLength) {
  NoteDetailSnapshot none = sampleNoteSnapshot();
  // With neither a recording time nor turns to take a length from, there is nothing to join, and
  // the line is not shown at all.
  none.recordedAt.reset();
  none.turns.clear();
  ShownBody withoutMeta(none);
  EXPECT_TRUE(shown(withoutMeta.body, QStringLiteral("metaLine")).isEmpty());

  NoteDetailSnapshot shortOne = sampleNoteSnapshot();
  shortOne.recordedAt = "2025년 3월 1일 오후 2:05";
  // From the first start to the last end is 20 seconds, and the speech alone is 7 + 8 = 15. Both
  // are below 60, so the length reads as under one minute.
  shortOne.turns = {turn(3, 10, "1A", "가"), turn(15, 23, "2A", "나")};
  ShownBody withMeta(shortOne);
  EXPECT_EQ(labelText(withMeta.body, QStringLiteral("metaLine")), QStringLiteral("2025년 3월 1일 오후 2:05, 1분 미만 분량"));
}

TEST_F(NoteDetailBodyTest, ActionItemsFollowTheirOrderAndCarryTheirOwnersAsChips) {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  // Given out of order on purpose. Sorting by orderIndex puts a (0) first and c (2) last; b and b2
  // share 1 and are expected in the order they were given.
  noteOf(snapshot).actionItems = {item("c", 2, false), item("a", 0, true, "1A"), item("b", 1, false), item("b2", 1, false, "2A")};
  ShownBody view(snapshot);
  const auto rows = test::shown<NoteRowButton>(view.body, QStringLiteral("actionItemRow"));
  QStringList ids;
  for (auto* row : rows) ids << row->property("itemId").toString();
  EXPECT_EQ(ids, (QStringList{"a", "b", "b2", "c"}));
  // The label 1A is the user's own side and reads as "나", while 2A is looked up among the note's
  // speakers. The item without an owner gets no chip.
  EXPECT_EQ(labelText(*rows[0], QStringLiteral("ownerName")), QStringLiteral("나"));
  EXPECT_TRUE(test::shown(*rows[1], QStringLiteral("ownerChip")).isEmpty());
  EXPECT_EQ(labelText(*rows[2], QStringLiteral("ownerName")), QStringLiteral("김하늘"));
  EXPECT_TRUE(one<QLabel>(*rows[0], QStringLiteral("actionItemText"))->font().strikeOut());
  EXPECT_EQ(labelText(view.body, QStringLiteral("actionItemsProgress")), QStringLiteral("4개 중 1개 했어요"));

  // An empty list shows the same wording twice: in place of the progress count and in place of the
  // rows.
  noteOf(snapshot).actionItems.clear();
  view.republish(snapshot);
  EXPECT_EQ(labelText(view.body, QStringLiteral("actionItemsProgress")), q(kvz::NoteCopy::noActionItems));
  EXPECT_EQ(labelText(view.body, QStringLiteral("noActionItems")), q(kvz::NoteCopy::noActionItems));
}

TEST_F(NoteDetailBodyTest, ClickingAnItemOrTheBlankBesideItTogglesIt) {
  std::vector<std::pair<std::string, bool>> toggles;
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  // The callback receives the state the item should get, not the one it has: a1 is checked and
  // reports false, a2 is unchecked and reports true. Nothing is republished here, so the rows stay
  // as they are.
  snapshot.onToggleActionItem = [&](const std::string& id, bool checked) { toggles.emplace_back(id, checked); };
  ShownBody view(snapshot);
  const auto rows = test::shown<NoteRowButton>(view.body, QStringLiteral("actionItemRow"));
  ASSERT_EQ(rows.size(), 3);
  clickAt(rows[0], one(*rows[0], QStringLiteral("actionItemText"))->geometry().center());
  // Three pixels from the right edge lies beside the text, so this shows that the whole row takes
  // the click.
  clickAt(rows[1], QPoint(rows[1]->width() - 3, rows[1]->height() / 2));
  EXPECT_EQ(toggles, (std::vector<std::pair<std::string, bool>>{{"a1", false}, {"a2", true}}));
}

TEST_F(NoteDetailBodyTest, TheSpeakersSectionListsTheFarSideAndOpensOneEditor) {
  NoteDetailSnapshot onlyMe = sampleNoteSnapshot();
  // Speaker labels can come from turns, from the note's speakers and from item owners. All three
  // are emptied or reduced to 1A here, because a far-side label left in one of them could bring
  // the section back.
  onlyMe.turns = {turn(0, 5, "1A", "혼잣말")};
  noteOf(onlyMe).speakers.reset();
  noteOf(onlyMe).actionItems.clear();
  ShownBody alone(onlyMe);
  EXPECT_TRUE(shown(alone.body, QStringLiteral("speakersSection")).isEmpty());
  EXPECT_TRUE(shown(alone.body, QStringLiteral("renameHint")).isEmpty());

  std::vector<std::string> started;
  int commits = 0;
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  snapshot.onStartRename = [&](const std::string& label) { started.push_back(label); };
  snapshot.onCommitRename = [&] { ++commits; };
  ShownBody view(snapshot);
  // The count includes the user's own side, but the list does not: three speakers, two rows.
  EXPECT_EQ(labelText(view.body, QStringLiteral("speakersCount")), QStringLiteral("3명"));
  auto rows = test::shown<NoteRowButton>(view.body, QStringLiteral("speakerRow"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(labelText(*rows[0], QStringLiteral("speakerName")), QStringLiteral("김하늘"));
  EXPECT_EQ(labelText(*rows[1], QStringLiteral("speakerName")), QStringLiteral("상대 B"));
  EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("이름 바꾸기, 상대 B"));
  clickAt(rows[1]);
  // The callback gets the label 2B, not the name on the row. "상대 B" is what the row shows for a
  // speaker without a name.
  EXPECT_EQ(started, std::vector<std::string>{"2B"});

  // The click only reported the wish to rename; the editor opens once a snapshot names the target.
  // It takes the place of the 2B row, so one row is left and the rows have to be fetched again.
  snapshot.renameTarget = "2B";
  snapshot.renameDraft = "박서연";
  view.republish(snapshot);
  rows = test::shown<NoteRowButton>(view.body, QStringLiteral("speakerRow"));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->property("label").toString(), QStringLiteral("2A"));
  auto* field = one<NoteTextField>(view.body, QStringLiteral("renameField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QStringLiteral("박서연"));
  EXPECT_EQ(view.body.renameField(), field);
  EXPECT_EQ(shown(view.body, QStringLiteral("renameSpinner")).size(), 0);

  // While a save runs, a spinner stands where the save button was. The field stays usable, and
  // Return still calls onCommitRename, so whoever handles it has to expect a commit during a save.
  snapshot.renameSaving = true;
  view.republish(snapshot);
  EXPECT_EQ(shown(view.body, QStringLiteral("renameSpinner")).size(), 1);
  EXPECT_EQ(shown(view.body, QStringLiteral("renameSave")).size(), 0);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(commits, 1);

  // No speaker of this note has the label 9Z, so no editor opens and both rows are back. The field
  // pointer from above must not be used after this.
  snapshot.renameTarget = "9Z";
  view.republish(snapshot);
  EXPECT_TRUE(shown(view.body, QStringLiteral("renameField")).isEmpty());
  EXPECT_EQ(test::shown(view.body, QStringLiteral("speakerRow")).size(), 2);
}

TEST_F(NoteDetailBodyTest, TurnsShowTheirSpeakerOnTheirOwnBackground) {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  // 3723 seconds are 1 × 3600 + 2 × 60 + 3, shown as 1:02:03 on the second turn.
  snapshot.turns = {turn(0, 5, "1A", "제 말"), turn(3723, 3730, "2B", "상대 말")};
  // The loading flag matters only while there are no turns; with turns on screen the loading line
  // stays away.
  snapshot.transcriptLoading = true;
  ShownBody view(snapshot);
  EXPECT_TRUE(test::shown(view.body, QStringLiteral("transcriptLoading")).isEmpty());
  const auto turns = test::shown<NoteTurnBlock>(view.body, QStringLiteral("turn"));
  ASSERT_EQ(turns.size(), 2);
  EXPECT_EQ(turns[0]->fill(), WelmColor::card());
  EXPECT_EQ(labelText(*turns[0], QStringLiteral("turnSpeaker")), QStringLiteral("나"));
  // WelmColor values depend on the appearance, so they are resolved to a concrete colour before
  // being compared with the palette.
  EXPECT_EQ(one<NoteLabel>(*turns[0], QStringLiteral("turnSpeaker"))->palette().color(QPalette::WindowText),
            WelmColor::ink().resolve());
  EXPECT_EQ(turns[1]->fill(), WelmColor::surface());
  EXPECT_EQ(turns[1]->time(), QStringLiteral("1:02:03"));
  EXPECT_EQ(turns[1]->accessibleName(), QStringLiteral("1:02:03"));
  EXPECT_EQ(one<NoteLabel>(*turns[1], QStringLiteral("turnSpeaker"))->palette().color(QPalette::WindowText),
            WelmColor::signalText().resolve());

  // Without turns the flag decides which placeholder appears: the loading line while it is set,
  // the no-transcript text once it is cleared.
  snapshot.turns.clear();
  view.republish(snapshot);
  EXPECT_EQ(test::shown(view.body, QStringLiteral("transcriptLoading")).size(), 1);
  snapshot.transcriptLoading = false;
  view.republish(snapshot);
  EXPECT_EQ(labelText(view.body, QStringLiteral("noTranscript")), q(kvz::NoteCopy::noTranscript));
}

// A turn's text becomes selectable only once touched (a long transcript would otherwise hold a text
// document per turn), and then selects and copies as before: after the pointer came over it, and
// after a press that came without it.
TEST_F(NoteDetailBodyTest, ATurnsTextSelectsAndCopiesOnceTouched) {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  snapshot.turns = {turn(0, 5, "2A", "첫째 말은 길게 이어집니다"), turn(5, 9, "2B", "둘째 말도 길게 이어집니다")};
  ShownBody view(snapshot);
  // hasFocus() is true only inside the active window, and the copy shortcut below needs the focus.
  view.body.activateWindow();
  const auto texts = test::shown<NoteLabel>(view.body, QStringLiteral("turnText"));
  ASSERT_EQ(texts.size(), 2);
  // Until touched, a label takes no mouse or keyboard interaction and cannot get the focus.
  for (NoteLabel* text : texts) {
    EXPECT_EQ(text->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(text->focusPolicy(), Qt::NoFocus);
  }

  struct Case {
    const char* how;
    NoteLabel* text;
    bool hoverFirst;
  };
  for (const Case& c : {Case{"pointer over it first", texts[0], true}, Case{"a press alone", texts[1], false}}) {
    SCOPED_TRACE(c.how);
    // The drag runs at mid-height from just inside the left edge to just inside the right edge,
    // enough to cover text without leaving the label.
    const QPoint start(1, c.text->height() / 2);
    const QPoint end(c.text->width() - 2, c.text->height() / 2);
    if (c.hoverFirst) {
      QTest::mouseMove(c.text, start);
      // Hovering alone must switch selection on, before any button goes down.
      EXPECT_TRUE(c.text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
      QTest::mousePress(c.text, Qt::LeftButton, Qt::NoModifier, start);
      QTest::mouseMove(c.text, end);
      QTest::mouseRelease(c.text, Qt::LeftButton, Qt::NoModifier, end);
    } else {
      // Sent straight to the label, so no enter event comes before the press.
      const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, c.text->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(c.text, &event);
      };
      // Qt separates the button that caused an event from those held during it. A move is caused
      // by none but has the left one held; a release is caused by the left one, and none is held
      // afterwards.
      mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
      mouse(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
      mouse(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    }
    EXPECT_TRUE(c.text->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_TRUE(c.text->hasFocus());
    ASSERT_TRUE(c.text->hasSelectedText());
    // Cleared first, so that text left by the previous case cannot pass for a successful copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(c.text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text->selectedText());
    // The selection may miss a character at either end, so it only has to be part of the text.
    EXPECT_TRUE(c.text->text().contains(c.text->selectedText()));
  }
}

TEST_F(NoteDetailBodyTest, ASummarySectionWithoutHeadingStartsWithItsLines) {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  // Lines ahead of the first "## " form a section with no heading. A bullet counts as a line too,
  // which gives one heading and three lines.
  noteOf(snapshot).summary = "첫 줄\n- 점 하나\n## 제목\n둘째";
  ShownBody view(snapshot);
  const auto headings = test::shown<QLabel>(view.body, QStringLiteral("summaryHeading"));
  ASSERT_EQ(headings.size(), 1);
  EXPECT_EQ(headings[0]->text(), QStringLiteral("제목"));
  const auto lines = test::shown<QLabel>(view.body, QStringLiteral("summaryLine"));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0]->text(), QStringLiteral("첫 줄"));
  // Positions are mapped to the body first, because y() is relative to each label's own parent.
  EXPECT_LT(lines[0]->mapTo(&view.body, QPoint()).y(), headings[0]->mapTo(&view.body, QPoint()).y());

  noteOf(snapshot).summary.reset();
  view.republish(snapshot);
  EXPECT_EQ(labelText(view.body, QStringLiteral("noSummary")), q(kvz::NoteCopy::noSummary));
}

TEST_F(NoteDetailBodyTest, OutsideTextIsShownAsWrittenAndOpensNothing) {
  // Holds tags, a link and an entity, each of which would look different if the text were read as
  // rich text. Every label must give it back character for character.
  const std::string marked = "<b>굵게</b> <a href=\"x\">링크</a> &amp;";
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  auto& note = noteOf(snapshot);
  note.title = marked;
  // Each kind of summary line carries the text once; the item, the speaker's name and the turn
  // below bring it to the remaining places.
  note.summary = "## " + marked + "\n- " + marked + "\n" + marked;
  note.actionItems = {item("a", 0, false, "2A")};
  note.actionItems[0].text = marked;
  note.speakers = std::vector<kvz::Speaker>{{"2A", marked}};
  snapshot.turns = {turn(0, 3, "2A", marked.c_str())};
  snapshot.recordedAt.reset();

  UrlCatcher catcher;
  // These handlers replace the desktop's own, so a link that did open would be counted instead of
  // starting a program. They apply to the whole process and are therefore removed again at the end
  // of the test.
  for (const char* scheme : {"x", "http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, &catcher, "open");

  ShownBody view(snapshot);
  const QString expected = QString::fromStdString(marked);
  int found = 0;
  for (auto* label : view.body.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&view.body) || label->text() != expected) continue;
    ++found;
    // The format has to be set explicitly: QLabel's default, Qt::AutoText, would take this string
    // for rich text.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_FALSE(label->openExternalLinks());
    clickAt(label, QPoint(20, label->height() / 2));
  }
  // Title, summary heading, bullet and line, item text, chip, speaker row, turn speaker, turn text.
  EXPECT_EQ(found, 9);

  NoteDetailSnapshot failed = bare(State{State::Failed{marked}});
  view.republish(failed);
  EXPECT_EQ(labelText(view.body, QStringLiteral("failureMessage")), expected);
  clickAt(one(view.body, QStringLiteral("failureMessage")));
  QCoreApplication::processEvents();
  EXPECT_EQ(catcher.opened, 0);
  for (const char* scheme : {"x", "http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(NoteDetailBodyTest, ADraftOrANoticeRebuildsNeitherTheTranscriptNorTheField) {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  snapshot.renameTarget = "2B";
  ShownBody view(snapshot);
  // Read after the first show, so the initial build is part of the baseline and only later
  // rebuilds count.
  const int rebuilds = view.body.transcriptRebuilds();
  QLineEdit* field = view.body.renameField();
  field->setFocus();
  // Plays typing: each keystroke comes back as a snapshot with a longer draft. The field has to be
  // the same object afterwards, since a new one would lose the focus and the cursor.
  for (const char* draft : {"박", "박서", "박서연"}) {
    snapshot.renameDraft = draft;
    view.republish(snapshot);
  }
  snapshot.notice = "복사했어요";
  view.republish(snapshot);
  snapshot.transcriptLoading = true;  // with turns on screen nothing changes
  view.republish(snapshot);
  EXPECT_EQ(view.body.transcriptRebuilds(), rebuilds);
  EXPECT_EQ(view.body.renameField(), field);
  EXPECT_EQ(field->text(), QStringLiteral("박서연"));
}

TEST_F(NoteDetailBodyTest, NewNamesChangeTheTurnsInPlaceAndTheSameNamesChangeNothing) {
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  snapshot.turns = {turn(0, 5, "2B", "첫 말"), turn(5, 9, "2A", "둘째 말"), turn(9, 12, "2B", "셋째 말")};
  ShownBody view(snapshot);
  const int rebuilds = view.body.transcriptRebuilds();
  // Searches for the labels on every call, so it reads the current names whether or not widgets
  // were replaced. The rebuild count is what tells those two apart.
  const auto speakerNames = [&] {
    QStringList names;
    for (NoteLabel* label : test::shown<NoteLabel>(view.body, QStringLiteral("turnSpeaker"))) names << label->text();
    return names;
  };
  // The local names while saving, then the server's note with the same names in its own order.
  noteOf(snapshot).speakers = std::vector<kvz::Speaker>{{"2A", "김하늘"}, {"2B", "박서연"}};
  view.republish(snapshot);
  EXPECT_EQ(speakerNames(), (QStringList{QStringLiteral("박서연"), QStringLiteral("김하늘"), QStringLiteral("박서연")}));
  // The same pairs in another order are no change: names are matched by label, so neither the
  // texts nor the count may move.
  noteOf(snapshot).speakers = std::vector<kvz::Speaker>{{"2B", "박서연"}, {"2A", "김하늘"}};
  view.republish(snapshot);
  EXPECT_EQ(speakerNames(), (QStringList{QStringLiteral("박서연"), QStringLiteral("김하늘"), QStringLiteral("박서연")}));
  EXPECT_EQ(view.body.transcriptRebuilds(), rebuilds);

  // New turns do rebuild.
  snapshot.turns.push_back(turn(12, 14, "1A", "넷째 말"));
  view.republish(snapshot);
  // Exactly one more: adding a turn changes the transcript itself, not just the names in it.
  EXPECT_EQ(view.body.transcriptRebuilds(), rebuilds + 1);
  EXPECT_EQ(speakerNames().size(), 4);
}

TEST_F(NoteDetailBodyTest, LongNamesStayWithinTheWindowAndTheFieldCapsThem) {
  const auto repeated = [](const QString& piece) {
    QString text;
    while (text.size() < 1600) text += piece;
    // Cuts to exactly 1600 characters, since the pieces rarely add up to it: 76 repeats of the
    // 21-character English piece give 1596, a 77th gives 1617.
    return text.left(1600);
  };
  const struct {
    const char* name;
    QString speaker;
  } cases[] = {
      {"korean words", repeated(QStringLiteral("김하늘 박서연 "))},
      {"english words", repeated(QStringLiteral("Alexandra Montgomery "))},
      {"one unbroken string", repeated(QStringLiteral("가나다라마바사abc"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoteDetailSnapshot snapshot = sampleNoteSnapshot();
    // Only 2A gets the long name. It then appears in the speaker row, on the item's chip and above
    // the first turn; the second turn belongs to 1A and is skipped in the loop below.
    noteOf(snapshot).speakers = std::vector<kvz::Speaker>{{"2A", c.speaker.toStdString()}};
    noteOf(snapshot).actionItems = {item("a", 0, false, "2A")};
    snapshot.turns = {turn(0, 5, "2A", "긴 이름의 말"), turn(5, 9, "1A", "제 말")};
    ShownBody view(snapshot);
    const int width = view.body.width();
    for (const char* name : {"speakerName", "turnSpeaker", "ownerName"}) {
      SCOPED_TRACE(name);
      const auto labels = test::shown<NoteLabel>(view.body, QLatin1String(name));
      ASSERT_FALSE(labels.isEmpty());
      for (NoteLabel* label : labels) {
        if (label->text() != c.speaker) continue;
        // text() still returns the full name, which is how the label was found; only the drawing
        // is shortened, and elided() reports that.
        EXPECT_TRUE(label->elided());
        const QRect inBody(label->mapTo(&view.body, QPoint()), label->size());
        EXPECT_GE(inBody.left(), 0);
        EXPECT_LE(inBody.right(), width);
      }
    }
    for (const char* name : {"noteScroll", "speakersSection", "transcriptSection", "actionItemsSection"}) {
      QWidget* widget = one(view.body, QLatin1String(name));
      ASSERT_NE(widget, nullptr) << name;
      // Maps the widget's right edge into the body, so one pushed wider by the name is noticed
      // even when it sits inside nested parents.
      EXPECT_LE(widget->mapTo(&view.body, QPoint(widget->width(), 0)).x(), width) << name;
    }
    // The pencil of the long name's row is still on screen.
    const auto rows = test::shown<NoteRowButton>(view.body, QStringLiteral("speakerRow"));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_LE(rows[0]->mapTo(&view.body, QPoint(rows[0]->width(), 0)).x(), width);
  }

  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  snapshot.renameTarget = "2B";
  ShownBody view(snapshot);
  QLineEdit* field = view.body.renameField();
  field->setFocus();
  // Types 120 characters into an empty field. The check below holds only while kNameLimit is no
  // greater than that.
  QTest::keyClicks(field, QString(120, QLatin1Char('x')));
  EXPECT_EQ(field->text().size(), NoteSpeakersSection::kNameLimit);
}

TEST_F(NoteDetailBodyTest, AKoreanCompositionSurvivesRepublishedSnapshots) {
  std::vector<std::string> drafts;
  NoteDetailSnapshot snapshot = sampleNoteSnapshot();
  snapshot.renameTarget = "2B";
  // Drafts are only recorded and never put back into the snapshot, so each republish arrives with
  // no draft while the field is composing. It must not take that as a reason to reset its text.
  snapshot.onRenameDraft = [&](const std::string& text) { drafts.push_back(text); };
  ShownBody view(snapshot);
  // renameField() returns a QLineEdit pointer, but composing() belongs to NoteTextField.
  auto* field = static_cast<NoteTextField*>(view.body.renameField());
  field->setFocus();
  int republished = 0;
  for (const char* preedit : {"ㅎ", "하", "한"}) {
    // An event with preedit text and no commit string: the syllable is still being composed and is
    // not yet part of text().
    QInputMethodEvent event(QString::fromUtf8(preedit), {});
    QCoreApplication::sendEvent(field, &event);
    for (int i = 0; i < 2 && republished < 5; ++i, ++republished) {
      // Runs 0, 2 and 4 set the notice and runs 1 and 3 clear it, so each republish differs from
      // the one before. The three preedits get 2, 2 and 1 of them.
      snapshot.notice = republished % 2 == 0 ? std::optional<std::string>("복사했어요") : std::nullopt;
      view.republish(snapshot);
      EXPECT_TRUE(field->composing());
      EXPECT_EQ(field->text(), QString());
    }
  }
  EXPECT_EQ(republished, 5);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("한"));
  QCoreApplication::sendEvent(field, &commit);
  EXPECT_FALSE(field->composing());
  EXPECT_EQ(field->text(), QStringLiteral("한"));
  // One draft for the whole composition: the unfinished steps must not be reported, only the
  // committed syllable.
  EXPECT_EQ(drafts, std::vector<std::string>{"한"});
  // Asks the window for its focus widget, which works even when the window is not the active one.
  EXPECT_EQ(field->window()->focusWidget(), field);
}

TEST(NoteShotFixtures, TheNoteFontsDrawHangul) {
  for (const QFont& font : {WelmFont::body(), WelmFont::noteTitle(), WelmFont::caption()}) {
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0xD68C))) << font.family().toStdString();  // 회
  }
}

TEST(NoteShotFixtures, EveryFixtureDecodes) {
  const auto note = NoteShotFixtures::sampleNote();
  EXPECT_EQ(note.id, "note_77");
  EXPECT_EQ(note.actionItems.size(), 3u);
  EXPECT_FALSE(note.actionItems[2].ownerSpeakerLabel.has_value());
  const auto shortNote = NoteShotFixtures::shortNote();
  EXPECT_FALSE(shortNote.summary.has_value());
  EXPECT_TRUE(shortNote.actionItems.empty());
  EXPECT_FALSE(shortNote.updatedAt.has_value());
  const auto turns = NoteShotFixtures::sampleTranscript();
  // An assertion that stops the test, because the indexes below would run past the end of a
  // shorter list.
  ASSERT_EQ(turns.size(), 10u);
  EXPECT_EQ(turns[5].speaker, "2B");
  EXPECT_EQ(turns[9].end, 1382.0);
  const auto rows = NoteShotFixtures::sampleNoteRows();
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].id, "n" + std::to_string(k + 1));
    // Each row is one day (86400 seconds) older than the one before, so the list runs from newest
    // to oldest: the fifth, n5, has k = 4 and lies 345600 seconds back. Whole seconds of this size
    // are exact in a double, so plain equality works.
    EXPECT_EQ(*rows[k].createdAt, 1794628800.0 - static_cast<double>(k) * 86400);
    EXPECT_EQ(*rows[k].updatedAt, *rows[k].createdAt + 3600);
  }
}

}  // namespace
}  // namespace welm::test

#include "NoteDetailBodyTests.moc"
