/*
 * Builds NotesListBody from hand-made snapshots and checks what it shows, draws and reports back.
 * Data goes in through the constructor or setSnapshot, and user actions come out through the
 * snapshot's onQuery and onSelect callbacks. The tests play the owner: after a callback they
 * change the snapshot themselves and republish it to the same body. Events are processed after
 * each publish so that layout has settled before widgets are looked up.
 */
#include <QInputMethodEvent>
#include <gtest/gtest.h>

#include "KVZCore/Notes/NoteCopy.h"
#include "Notes/NoteDetailBody.h"
#include "Render/NoteShotFixtures.h"
#include "Render/NoteShots.h"
#include "Notes/NoteTextField.h"
#include "Notes/NotesListBody.h"
#include "Notes/NotesListRow.h"
#include "NoteWindowsSupport.h"

namespace welm::test {
namespace {

using ListState = kvz::NotesListState;
using State = kvz::NoteViewState;

// The size is passed along because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The state's ids are copied from the rows, so the two always agree. The embedded flag is set
// after the detail is assigned, since the assignment would overwrite it.
NotesListSnapshot results(std::optional<std::string> selection) {
  NotesListSnapshot snapshot;
  snapshot.rows = NoteShotFixtures::sampleNoteRows();
  std::vector<std::string> ids;
  for (const auto& row : snapshot.rows) ids.push_back(row.id);
  snapshot.state = ListState{ListState::Results{ids}};
  snapshot.selection = std::move(selection);
  snapshot.detail = sampleNoteSnapshot();
  snapshot.detail.embedded = true;
  return snapshot;
}

// For states without rows: the detail is Blank and the query stays empty unless the case is about
// a search.
NotesListSnapshot inState(ListState state, std::string query = {}) {
  NotesListSnapshot snapshot;
  snapshot.state = std::move(state);
  snapshot.query = std::move(query);
  snapshot.detail.state = State{State::Blank{}};
  return snapshot;
}

// Keeps one body alive across republishes, so a test can check that widgets, focus and typed text
// carry over.
struct ShownList {
  explicit ShownList(NotesListSnapshot snapshot) : body(std::move(snapshot)) {
    body.resize(860, 620);
    body.show();
    QCoreApplication::processEvents();
  }
  void republish(const NotesListSnapshot& snapshot) {
    body.setSnapshot(snapshot);
    QCoreApplication::processEvents();
  }
  NotesListBody body;
};

class NotesListBodyTest : public ::testing::Test {
 protected:
  AppearanceGuard appearance;
};

TEST_F(NotesListBodyTest, EveryListStateShowsItsChildrenAndDrawsInBothAppearances) {
  struct Case {
    const char* name;
    NotesListSnapshot snapshot;
    std::vector<std::pair<const char*, QString>> texts;
  };
  // An empty expected text means the widget only has to be there, as for rowTitle or the buttons.
  std::vector<Case> cases{
      {"results", results("n1"), {{"rowTitle", {}}, {"noteTitle", QStringLiteral("주간 제품 회의, 웹 앱 1.0.3")}}},
      // A search in flight: the typed query stands over the spinner.
      {"loading", inState(ListState{ListState::Loading{}}, "회의"), {{"listLoading", q(kvz::NoteCopy::loading)}}},
      {"empty", inState(ListState{ListState::Empty{}}),
       {{"emptyTitle", q(kvz::NoteCopy::emptyTitle)}, {"emptyHint", q(kvz::NoteCopy::emptyHint)}}},
      {"no-results", inState(ListState{ListState::NoResults{"가격표"}}, "가격표"),
       {{"noResultsTitle", QStringLiteral("‘가격표’와 맞는 회의록이 없어요")},
        {"noResultsHint", q(kvz::NoteCopy::noResultsHint)},
        {"clearSearchButton", {}},
        {"clearSearch", {}}}},
      {"failed", inState(ListState{ListState::Failed{"목록을 불러오지 못했어요"}}),
       {{"listFailure", QStringLiteral("목록을 불러오지 못했어요")}, {"listRetryButton", {}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotesListBody body(c.snapshot);
    body.setFixedSize(860, 620);
    // The lookup judges visibility relative to the body, so it works before picture() puts the
    // body on screen.
    for (const auto& [name, text] : c.texts) {
      const auto found = shown(body, QLatin1String(name));
      ASSERT_FALSE(found.isEmpty()) << name;
      if (auto* label = qobject_cast<QLabel*>(found.front()); label != nullptr && !text.isEmpty()) {
        EXPECT_EQ(label->text(), text) << name;
      }
    }
    // The same body is drawn light and then dark, so the switch has to reach widgets that already
    // exist.
    const QImage light = picture(body, false, QStringLiteral("notes-state-") + QLatin1String(c.name));
    const QImage dark = picture(body, true, QStringLiteral("notes-state-") + QLatin1String(c.name));
    if (std::string_view(c.name) == "loading") {
      // A small spinner and one caption on two plain panes: too sparse for the driver's 24 x 24
      // sample grid, so count the drawn pixels instead.
      for (const QImage* image : {&light, &dark}) {
        // The two pane colours are sampled at mid height, 4 pixels from the right edge and 40 from
        // the left; a pixel matching neither counts as drawn. Every second pixel is read both
        // ways, so an 860 x 620 image gives 430 x 310 = 133,300 samples, of which more than 500
        // must be drawn.
        const QColor paper = image->pixelColor(image->width() - 4, image->height() / 2);
        const QColor side = image->pixelColor(40, image->height() / 2);
        int drawn = 0;
        for (int y = 0; y < image->height(); y += 2) {
          for (int x = 0; x < image->width(); x += 2) {
            const QColor pixel = image->pixelColor(x, y);
            if (pixel != paper && pixel != side) ++drawn;
          }
        }
        EXPECT_GT(drawn, 500);
      }
    } else {
      EXPECT_FALSE(RenderUICLI::isBlank(light));
      EXPECT_FALSE(RenderUICLI::isBlank(dark));
    }
    EXPECT_LT(meanLightness(dark), meanLightness(light));
  }
}

TEST_F(NotesListBodyTest, RowsShowTitlesAndDatesByTheirRules) {
  // The third value is the preferred date and the fourth the fallback. "a" has both and uses
  // 1794628800; "b" lacks the third and uses 1794632400; "c" has neither and gets no date.
  kvz::NoteSummary untitled{"a", "", 1794628800.0, 1794632400.0};
  kvz::NoteSummary spaces{"b", "   ", std::nullopt, 1794632400.0};
  kvz::NoteSummary none{"c", "제목", std::nullopt, std::nullopt};
  // A zero that is present does not fall back to the fourth value: the row has no date at all.
  kvz::NoteSummary zero{"d", "제목", 0.0, 1794632400.0};
  EXPECT_EQ(NotesListRow::titleText(untitled), q(kvz::NoteCopy::untitled));
  // Only an empty title is replaced by the untitled text; one made of spaces is kept as it is.
  EXPECT_EQ(NotesListRow::titleText(spaces), QStringLiteral("   "));
  EXPECT_EQ(NotesListRow::dateText(untitled), kvz::NoteCopy::listDate(1794628800.0));
  EXPECT_EQ(NotesListRow::dateText(spaces), kvz::NoteCopy::listDate(1794632400.0));
  EXPECT_EQ(NotesListRow::dateText(none), std::nullopt);
  EXPECT_EQ(NotesListRow::dateText(zero), std::nullopt);

  NotesListSnapshot snapshot = results("zz");
  snapshot.rows = {untitled, none};
  // Rows and state are replaced together so that the ids still match: "a" and "c".
  snapshot.state = ListState{ListState::Results{{"a", "c"}}};
  ShownList list(snapshot);
  const auto rows = shown<NotesListRow>(list.body, QStringLiteral("noteRow"));
  ASSERT_EQ(rows.size(), 2);
  // A row without a date shows no date label, rather than an empty one.
  EXPECT_TRUE(shown(*rows[1], QStringLiteral("rowDate")).isEmpty());
  for (auto* row : rows) EXPECT_FALSE(row->isSelected());  // a selection not among the rows
}

TEST_F(NotesListBodyTest, TheDetailIsBlankOrAsksForAPickByTheListState) {
  NotesListSnapshot snapshot = results("n1");
  snapshot.detail.state = State{State::NothingSelected{}};
  ShownList list(snapshot);
  EXPECT_EQ(labelText(list.body.detail(), QStringLiteral("pickNote")), q(kvz::NoteCopy::pickNote));
  // Republishing to the same body must swap the pick-a-note page for the blank one.
  list.republish(inState(ListState{ListState::Empty{}}));
  EXPECT_EQ(shown(list.body.detail(), QStringLiteral("blankPage")).size(), 1);
  // The sidebar keeps its width whatever the window's.
  list.body.resize(1400, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(one(list.body, QStringLiteral("sidebar"))->width(), 280);
  EXPECT_EQ(list.body.minimumSize(), QSize(700, 420));
}

TEST_F(NotesListBodyTest, SearchAndRowsCallTheirActions) {
  // The callbacks hold these vectors by reference, so they are declared before the list and
  // outlive it.
  std::vector<std::string> queries;
  std::vector<std::string> selected;
  NotesListSnapshot snapshot = results("n1");
  snapshot.onQuery = [&](const std::string& text) { queries.push_back(text); };
  snapshot.onSelect = [&](const std::string& id) { selected.push_back(id); };
  ShownList list(snapshot);
  EXPECT_TRUE(shown(list.body, QStringLiteral("clearSearch")).isEmpty());

  auto rows = shown<NotesListRow>(list.body, QStringLiteral("noteRow"));
  ASSERT_EQ(rows.size(), 5);
  EXPECT_TRUE(rows[0]->isSelected());
  // The click lands 3 pixels from the top right corner, so the row must respond across its width
  // and not just on its title.
  clickAt(rows[2], QPoint(rows[2]->width() - 3, 3));
  EXPECT_EQ(selected, std::vector<std::string>{"n3"});
  snapshot.selection = "n3";
  // The row widgets must be the same ones as before: the pointers in rows are read again below,
  // after the selection has moved from the first row to the third.
  list.republish(snapshot);
  EXPECT_EQ(shown<NotesListRow>(list.body, QStringLiteral("noteRow")), rows);  // not rebuilt
  EXPECT_FALSE(rows[0]->isSelected());
  EXPECT_TRUE(rows[2]->isSelected());

  NoteTextField* field = list.body.searchField();
  field->setFocus();
  // Each key reports the whole text so far, not the single character: "a", then "ab".
  QTest::keyClicks(field, QStringLiteral("ab"));
  EXPECT_EQ(queries, (std::vector<std::string>{"a", "ab"}));
  // Two spaces count as a query: they are shown untrimmed, and the clear button appears for them.
  snapshot.query = "  ";
  list.republish(snapshot);
  EXPECT_EQ(field->text(), QStringLiteral("  "));
  clickAt(one(list.body, QStringLiteral("clearSearch")));
  // Only the last report is checked, so this does not settle whether the republish above reported
  // anything.
  EXPECT_EQ(queries.back(), "");
}

TEST_F(NotesListBodyTest, AKoreanCompositionInTheSearchSurvivesRepublishing) {
  std::vector<std::string> queries;
  NotesListSnapshot snapshot = results("n1");
  snapshot.onQuery = [&](const std::string& text) { queries.push_back(text); };
  ShownList list(snapshot);
  NoteTextField* field = list.body.searchField();
  field->setFocus();
  // One syllable is composed in three steps, with two republishes after each. Only the notice
  // changes, while the snapshot's query stays empty, so writing that query into the field would
  // break off the composition.
  for (const char* preedit : {"ㅎ", "하", "한"}) {
    QInputMethodEvent event(QString::fromUtf8(preedit), {});
    QCoreApplication::sendEvent(field, &event);
    snapshot.detail.notice = std::string("복사했어요");
    list.republish(snapshot);
    snapshot.detail.notice.reset();
    list.republish(snapshot);
  }
  EXPECT_TRUE(field->composing());
  // This event has no preedit text, so it ends the composition and enters the finished syllable in
  // one go.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("한"));
  QCoreApplication::sendEvent(field, &commit);
  EXPECT_EQ(field->text(), QStringLiteral("한"));
  // Exactly one report is expected: the three unfinished steps must not start searches of their
  // own.
  EXPECT_EQ(queries, std::vector<std::string>{"한"});
}

}  // namespace
}  // namespace welm::test
