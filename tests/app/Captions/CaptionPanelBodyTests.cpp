/*
 * Builds caption panel bodies from hand-made snapshots and checks what the resulting widget tree
 * shows, with every test run in both the light and the dark appearance. Small builders make
 * caption lines, cleaned paragraphs and cleaned views; the fixture or the test turns them into a
 * body; query helpers then find children by object name and report visibility, text or clipping.
 * Most tests lay the body out without showing it, so visibility is asked relative to the body. The
 * scrolling tests show the body and process events first, because they depend on settled geometry.
 * Renaming a child's object name in the body therefore affects the lookups here.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>

#include "Captions/CaptionLineRow.h"
#include "Captions/CaptionOnDeviceBadge.h"
#include "Captions/CaptionPanelBody.h"
#include "Captions/CaptionParagraphRow.h"
#include "Design/WelmAppearance.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "LogCapture.h"
#include "Notes/NoteLabel.h"

namespace welm::test {
namespace {

using kvz::CaptionSpeaker;
using kvz::CleanupSource;

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

kvz::CaptionLine line(std::int64_t id, CaptionSpeaker speaker, std::string text, bool isVolatile = false) {
  return {id, speaker, std::move(text), isVolatile};
}

// The source defaults to the server, so a test names a source only when it wants the on-device
// badge.
kvz::CleanedParagraph paragraph(std::int64_t id, CaptionSpeaker speaker, std::string text,
                                CleanupSource source = CleanupSource::server) {
  return {id, speaker, std::move(text), source};
}

// Ids and text numbers both start at 1, and odd ones are the user's side. The numbers let a test
// tell which paragraphs survived: of six, "문단 3" to "문단 6" are the last four.
std::vector<kvz::CleanedParagraph> paragraphs(int count) {
  std::vector<kvz::CleanedParagraph> list;
  for (int i = 1; i <= count; ++i) {
    list.push_back(paragraph(i, i % 2 == 1 ? CaptionSpeaker::me : CaptionSpeaker::farSide, "문단 " + std::to_string(i)));
  }
  return list;
}

// No summary (nullopt) and an empty summary string are different inputs; the table test covers
// both and expects no summary box for either.
kvz::CleanedPanelView cleaned(std::optional<std::string> summary, std::vector<kvz::CleanedParagraph> list,
                              bool working = false, bool summaryOnDevice = false) {
  kvz::CleanedPanelView view;
  view.summary = std::move(summary);
  view.summaryOnDevice = summaryOnDevice;
  view.paragraphs = std::move(list);
  view.working = working;
  return view;
}

// Whether the named child would show when the body does.
bool shows(const QWidget& body, const char* name) {
  // isVisibleTo answers for a body that was never shown, where isVisible would be false
  // throughout. It also takes hidden ancestors into account, so a child of a hidden section counts
  // as hidden. A missing child gives false too, so a check for "hidden" also passes when the name
  // matches nothing.
  const auto* child = body.findChild<QWidget*>(QString::fromLatin1(name));
  return child != nullptr && child->isVisibleTo(&body);
}

QString textOf(const QWidget& body, const char* name) {
  const auto* label = body.findChild<NoteLabel*>(QString::fromLatin1(name));
  // The marker differs from an empty label, so a wrong object name fails with a readable message.
  return label == nullptr ? QStringLiteral("<missing>") : label->text();
}

// Collects the visible rows of one type from top to bottom. The order comes from each row's y
// within its parent, so the layout must have run before and the rows must share a parent;
// findChildren promises no visual order.
template <class Row>
std::vector<Row*> shownRows(const QWidget& body) {
  std::vector<Row*> rows;
  for (Row* row : body.findChildren<Row*>()) {
    if (row->isVisibleTo(&body)) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) { return a->y() < b->y(); });
  return rows;
}

// Lines of about fifteen seconds of speech each, so every one shows the most rows a line may.
std::vector<kvz::CaptionLine> longLines(std::int64_t first, std::int64_t last) {
  std::vector<kvz::CaptionLine> lines;
  // Both ends are included: 1 to 6 gives six lines. The text depends only on the id, so a line
  // that stays between two snapshots is identical in both.
  for (std::int64_t id = first; id <= last; ++id) {
    std::string text = "line " + std::to_string(id);
    for (int phrase = 0; phrase < 4; ++phrase) text += " so we went through the budget and the plan for the next quarter";
    lines.push_back(line(id, id % 2 == 1 ? CaptionSpeaker::me : CaptionSpeaker::farSide, std::move(text)));
  }
  return lines;
}

// The items of a scrolling area that it shows only in part, as "name: shown of height".
std::vector<std::string> partlyShown(const CaptionPanelBody& body, const char* area, const std::vector<QWidget*>& items) {
  // The named area must exist, since it is used without a check.
  const auto* scroll = body.findChild<QScrollArea*>(QString::fromLatin1(area));
  // The scroll value is the content coordinate at the viewport's top edge, so top and bottom can
  // be compared with item positions inside the scrolled widget.
  const int top = scroll->verticalScrollBar()->value();
  const int bottom = top + scroll->viewport()->height();
  std::vector<std::string> cut;
  for (const QWidget* item : items) {
    if (!item->isVisibleTo(&body)) continue;
    // Items may sit at different depths, so their own y would not do; mapping gives all of them
    // content coordinates. The scrolled widget must be an ancestor of each item.
    const int y = item->mapTo(scroll->widget(), QPoint(0, 0)).y();
    // The overlap of the item and the viewport. With a viewport from 100 to 300, an item at 280
    // with height 40 gives min(300, 320) - max(100, 280) = 20, reported as "20 of 40"; one at 320
    // gives -20, raised to 0.
    const int shown = std::max(0, std::min(bottom, y + item->height()) - std::max(top, y));
    // Items wholly in view or wholly scrolled away are fine; just those cut by an edge are listed.
    if (shown > 0 && shown < item->height()) {
      cut.push_back(item->objectName().toStdString() + ": " + std::to_string(shown) + " of " +
                    std::to_string(item->height()));
    }
  }
  return cut;
}

std::vector<std::string> partlyShownRows(const CaptionPanelBody& body) {
  const auto rows = shownRows<CaptionLineRow>(body);
  return partlyShown(body, "captionLinesScroll", std::vector<QWidget*>(rows.begin(), rows.end()));
}

std::vector<std::string> partlyShownCleanedParts(const CaptionPanelBody& body) {
  // Both of these must exist even when they have nothing to show, because partlyShown asks each
  // for its visibility. Hidden ones are skipped there.
  std::vector<QWidget*> parts{body.findChild<QWidget*>(QStringLiteral("summaryBox")),
                              body.findChild<QWidget*>(QStringLiteral("olderParagraphs"))};
  for (CaptionParagraphRow* row : shownRows<CaptionParagraphRow>(body)) parts.push_back(row);
  return partlyShown(body, "cleanedScroll", parts);
}

// Whether the newest caption row shows whole.
bool newestRowShows(const CaptionPanelBody& body) {
  const auto rows = shownRows<CaptionLineRow>(body);
  const auto* area = body.findChild<QScrollArea*>(QStringLiteral("captionLinesScroll"));
  const int top = area->verticalScrollBar()->value();
  // The emptiness test comes first because back() on an empty vector is undefined. The row's y is
  // used as a content coordinate, which holds while the rows' parent starts at the top of the
  // scrolled content.
  return !rows.empty() && rows.back()->y() >= top &&
         rows.back()->y() + rows.back()->height() <= top + area->viewport()->height();
}

// The bool parameter is the appearance: true for dark, false for light.
class CaptionPanelBodyTest : public ::testing::TestWithParam<bool> {
 protected:
  // The appearance is one shared instance, so it is set before a body is built and put back to
  // light afterwards, keeping a dark run from leaking into other tests.
  void SetUp() override { WelmAppearance::instance().setDark(GetParam()); }
  void TearDown() override { WelmAppearance::instance().setDark(false); }

  // A body laid out at its fitting size, as the panel shows it.
  static std::unique_ptr<CaptionPanelBody> laidOut(CaptionPanelSnapshot snapshot) {
    auto body = std::make_unique<CaptionPanelBody>(std::move(snapshot));
    body->resize(CaptionPanelBody::panelWidth, body->fittingHeight());
    // The body is not shown here, so no event triggers the layout; activating it by hand gives the
    // rows the positions that shownRows sorts by.
    body->layout()->activate();
    return body;
  }
};

TEST_P(CaptionPanelBodyTest, ContentAndCleanedSectionFollowTheSnapshot) {
  const std::vector<kvz::CaptionLine> two{line(1, CaptionSpeaker::me, "안녕하세요"),
                                             line(2, CaptionSpeaker::farSide, "네, 반가워요", true)};
  // One row of the table: a snapshot and everything the body should show for it. Empty strings
  // stand for "hidden" or "not checked", so the loop compares texts only where one is expected.
  struct Case {
    const char* name;
    CaptionPanelSnapshot snapshot;
    const char* content;  // the one content child that shows
    QString noticeTitle;
    std::size_t rows;
    bool cleanedShown;
    bool cleaningTitle;
    QString pending;  // empty: the pending text is hidden
    bool summaryBox;
    std::size_t paragraphRows;
    QString older;  // empty: no earlier-paragraphs line
  };
  const QString failure = QStringLiteral("자막을 만들지 못했어요");
  // The snapshot's values are, in order: lines, failure text, running, supported, cleaned view and
  // hide callback. The first case sets a failure and lines together with supported = false, to pin
  // down which of them wins.
  const std::vector<Case> cases{
      {"unsupported wins over a failure and lines", {two, "실패", false, false, std::nullopt, {}}, "notice",
       q(kvz::CaptionCopy::unsupportedTitle), 0, false, false, {}, false, 0, {}},
      {"a failure replaces the lines", {two, failure.toStdString(), false, true, std::nullopt, {}}, "notice", failure,
       0, false, false, {}, false, 0, {}},
      {"lines in order", {two, std::nullopt, true, true, std::nullopt, {}}, "captionLines", {}, 2, false, false, {},
       false, 0, {}},
      {"waiting while running", {{}, std::nullopt, true, true, std::nullopt, {}}, "waitingText", {}, 0, false, false,
       {}, false, 0, {}},
      {"waiting while not running", {{}, std::nullopt, false, true, std::nullopt, {}}, "waitingText", {}, 0, false,
       false, {}, false, 0, {}},
      {"cleanup active, nothing cleaned yet", {two, std::nullopt, true, true, cleaned(std::nullopt, {}), {}},
       "captionLines", {}, 2, true, false, q(kvz::CaptionCopy::cleanedPending), false, 0, {}},
      {"a chunk being cleaned says so twice", {two, std::nullopt, true, true, cleaned(std::nullopt, {}, true), {}},
       "captionLines", {}, 2, true, true, q(kvz::CaptionCopy::cleaning), false, 0, {}},
      {"an empty summary has no box", {two, std::nullopt, true, true, cleaned(std::string(), paragraphs(1)), {}},
       "captionLines", {}, 2, true, false, {}, false, 1, {}},
      {"four paragraphs show all", {two, std::nullopt, true, true, cleaned("요약", paragraphs(4)), {}}, "captionLines",
       {}, 2, true, false, {}, true, 4, {}},
      {"six paragraphs show the last four", {two, std::nullopt, true, true, cleaned("요약", paragraphs(6)), {}},
       "captionLines", {}, 2, true, false, {}, true, 4, QStringLiteral("앞의 2개 문단은 회의록에서 봐요")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = laidOut(c.snapshot);
    // Checks all three content children, so exactly the expected one may show and the other two
    // must be hidden.
    for (const char* content : {"notice", "captionLines", "waitingText"}) {
      EXPECT_EQ(shows(*body, content), std::string(content) == c.content) << content;
    }
    if (!c.noticeTitle.isEmpty()) {
      EXPECT_EQ(textOf(*body, "noticeTitle"), c.noticeTitle);
    }
    EXPECT_EQ(shownRows<CaptionLineRow>(*body).size(), c.rows);
    EXPECT_EQ(shows(*body, "cleanedSection"), c.cleanedShown);
    EXPECT_EQ(shows(*body, "cleanedDivider"), c.cleanedShown);
    EXPECT_EQ(shows(*body, "cleaningTitle"), c.cleaningTitle);
    EXPECT_EQ(shows(*body, "cleanedPending"), !c.pending.isEmpty());
    if (!c.pending.isEmpty()) {
      EXPECT_EQ(textOf(*body, "cleanedPending"), c.pending);
    }
    EXPECT_EQ(shows(*body, "summaryBox"), c.summaryBox);
    const auto rows = shownRows<CaptionParagraphRow>(*body);
    EXPECT_EQ(rows.size(), c.paragraphRows);
    EXPECT_EQ(shows(*body, "olderParagraphs"), !c.older.isEmpty());
    // Six paragraphs with four shown leave 6 - 4 = 2 for the earlier-paragraphs line, and the
    // first visible row is number 3. Checking both ends proves that the newest are kept and in
    // order.
    if (!c.older.isEmpty()) {
      EXPECT_EQ(textOf(*body, "olderParagraphs"), c.older);
      EXPECT_EQ(rows.front()->text()->text(), QStringLiteral("문단 3"));
      EXPECT_EQ(rows.back()->text()->text(), QStringLiteral("문단 6"));
    }
    EXPECT_GT(body->fittingHeight(), 60);
  }
}

TEST_P(CaptionPanelBodyTest, TheNoticeTitleIsAmberForAFailureAndInkWhenUnsupported) {
  const auto failed = laidOut({{}, "실패", false, true, std::nullopt, {}});
  const auto* title = failed->findChild<NoteLabel*>(QStringLiteral("noticeTitle"));
  EXPECT_EQ(title->palette().color(QPalette::WindowText), WelmColor::amber().resolve());
  // The title pointer from before is used again after this call, so the body has to update its
  // label in place rather than replace it.
  failed->setSnapshot({{}, std::nullopt, false, false, std::nullopt, {}});
  EXPECT_EQ(title->palette().color(QPalette::WindowText), WelmColor::ink().resolve());
  EXPECT_EQ(textOf(*failed, "noticeDetail"), q(kvz::CaptionCopy::unsupportedDetail));
}

TEST_P(CaptionPanelBodyTest, ClearingAFailureBringsTheSameLinesBack) {
  const std::vector<kvz::CaptionLine> lines{line(1, CaptionSpeaker::me, "하나"), line(2, CaptionSpeaker::farSide, "둘")};
  const auto body = laidOut({lines, std::nullopt, true, true, std::nullopt, {}});
  // The row pointers are kept to compare identity: after the failure clears, the very same widgets
  // must be back, not new rows with equal text.
  const auto before = shownRows<CaptionLineRow>(*body);
  body->setSnapshot({lines, "실패", false, true, std::nullopt, {}});
  EXPECT_TRUE(shows(*body, "notice"));
  EXPECT_FALSE(shows(*body, "captionLines"));
  body->setSnapshot({lines, std::nullopt, true, true, std::nullopt, {}});
  EXPECT_FALSE(shows(*body, "notice"));
  EXPECT_EQ(shownRows<CaptionLineRow>(*body), before);
}

TEST_P(CaptionPanelBodyTest, OnlyOnDeviceTextCarriesTheBadge) {
  const auto body = laidOut({{}, std::nullopt, true, true,
                             cleaned("요약", {paragraph(1, CaptionSpeaker::me, "서버"),
                                            paragraph(2, CaptionSpeaker::farSide, "기기", CleanupSource::onDevice)},
                                     false, true),
                             {}});
  const auto rows = shownRows<CaptionParagraphRow>(*body);
  // Stops the test here on a wrong count, since the lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  // Each row has a badge object whatever its source; only its visibility differs.
  EXPECT_FALSE(rows[0]->badge()->isVisibleTo(body.get()));
  EXPECT_TRUE(rows[1]->badge()->isVisibleTo(body.get()));
  EXPECT_TRUE(shows(*body, "summaryBadge"));
  EXPECT_EQ(rows[1]->badge()->accessibleName(), q(kvz::CaptionCopy::onDeviceNote));

  // The same body gets a view without the on-device flag, which shows that the summary badge is
  // taken away again and not just left off at construction.
  body->setSnapshot({{}, std::nullopt, true, true, cleaned("요약", {paragraph(1, CaptionSpeaker::me, "서버")}), {}});
  EXPECT_FALSE(shows(*body, "summaryBadge"));
}

TEST_P(CaptionPanelBodyTest, MarkupFromOutsideShowsAsItsCharacters) {
  const std::string markup = "<b>x</b>";
  const auto body = laidOut({{line(1, CaptionSpeaker::me, markup)}, std::nullopt, true, true,
                             cleaned(markup, {paragraph(1, CaptionSpeaker::me, markup)}), {}});
  const auto lines = shownRows<CaptionLineRow>(*body);
  ASSERT_EQ(lines.size(), 1u);
  const auto rows = shownRows<CaptionParagraphRow>(*body);
  ASSERT_EQ(rows.size(), 1u);
  const auto* summary = body->findChild<NoteLabel*>(QStringLiteral("summaryText"));
  // A label returns its raw string even when it renders markup, so the text check alone would not
  // notice bold output. The plain-text format is what makes the tags appear as characters.
  for (const QLabel* label : std::initializer_list<const QLabel*>{lines[0]->text(), rows[0]->text(), summary}) {
    EXPECT_EQ(label->text(), QString::fromStdString(markup));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  // Paragraph and summary texts can be selected and copied, never edited or followed as links.
  EXPECT_TRUE(rows[0]->text()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(summary->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_FALSE(summary->openExternalLinks());
  // A notice without cleaned text removes the paragraph rows, so they are checked before it.
  body->setSnapshot({{}, markup, false, true, std::nullopt, {}});
  const auto* title = body->findChild<NoteLabel*>(QStringLiteral("noticeTitle"));
  EXPECT_EQ(title->text(), QString::fromStdString(markup));
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
}

TEST_P(CaptionPanelBodyTest, TheHideButtonCallsOnHide) {
  int hidden = 0;
  // The callback holds a reference to the counter, which is declared before the body and so
  // outlives it.
  const auto body = laidOut({{}, std::nullopt, true, true, std::nullopt, [&hidden] { ++hidden; }});
  auto* button = body->findChild<QAbstractButton*>(QStringLiteral("hideButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->accessibleName(), q(kvz::CaptionCopy::hidePanel));
  button->click();
  EXPECT_EQ(hidden, 1);
}

// Under a height limit the lines' area shows whole lines, the newest at the bottom, and the cleaned
// section, following the newest paragraph, whole parts.
TEST_P(CaptionPanelBodyTest, UnderAHeightLimitOnlyWholeLinesAndParagraphsShow) {
  struct Case {
    int limit;
    bool cleanedShown;
  };
  // A limit of 462 runs both with and without the cleaned section, so the same height is divided
  // in two ways.
  for (const Case& c : {Case{342, true}, Case{462, false}, Case{462, true}, Case{400, false}, Case{520, false}}) {
    SCOPED_TRACE(testing::Message() << c.limit << (c.cleanedShown ? " with" : " without") << " the cleaned section");
    std::optional<kvz::CleanedPanelView> view;
    // Six paragraphs bring in every kind of part at once: the summary box, the earlier-paragraphs
    // line and four rows.
    if (c.cleanedShown) view = cleaned("요약", paragraphs(6));
    CaptionPanelBody body({longLines(1, 6), std::nullopt, true, true, view, {}});
    // The limit has to be set before fittingHeight is read, since the height taken from it is
    // expected to respect the limit.
    body.setHeightLimit(c.limit);
    body.resize(CaptionPanelBody::panelWidth, body.fittingHeight());
    body.show();
    // Lets the show, layout and scroll events run before anything is measured.
    QApplication::processEvents();
    EXPECT_LE(body.height(), c.limit);
    // Comparing with an empty list, rather than testing for emptiness, prints the cut items and
    // their sizes on failure.
    EXPECT_EQ(partlyShownRows(body), std::vector<std::string>{});
    EXPECT_TRUE(newestRowShows(body));
    EXPECT_EQ(partlyShownCleanedParts(body), std::vector<std::string>{});
  }
}

// Lines arriving one by one into a shown panel, the oldest leaving after six, as during a meeting.
TEST_P(CaptionPanelBodyTest, LinesArrivingInAShownPanelStayWholeAndLogNothing) {
  // Created before the body, so it is in place for the body's construction and first layout too.
  const LogCapture log;
  CaptionPanelBody body({{}, std::nullopt, true, true, std::nullopt, {}});
  body.setHeightLimit(462);
  body.resize(CaptionPanelBody::panelWidth, body.fittingHeight());
  body.show();
  QApplication::processEvents();
  for (std::int64_t newest = 1; newest <= 9; ++newest) {
    SCOPED_TRACE(newest);
    // The window holds at most six lines: newest 3 gives 1 to 3, 6 gives 1 to 6, 7 gives 2 to 7
    // and 9 gives 4 to 9. From 7 on, each step adds a line and drops one.
    body.setSnapshot({longLines(std::max<std::int64_t>(1, newest - 5), newest), std::nullopt, true, true, std::nullopt, {}});
    // The body does not resize itself in this test, so the new fitting height is applied after
    // each snapshot, before events are processed.
    body.resize(CaptionPanelBody::panelWidth, body.fittingHeight());
    QApplication::processEvents();
    EXPECT_EQ(partlyShownRows(body), std::vector<std::string>{});
    EXPECT_TRUE(newestRowShows(body));
  }
  // Only messages containing "Negative sizes" count, the text Qt logs when a widget is given a
  // negative size. Joining them puts the offending lines into the failure message.
  EXPECT_EQ(log.lines().filter(QStringLiteral("Negative sizes")).join(QLatin1Char('\n')).toStdString(), "");
}

// Where nothing blends the window with what is under it, a clear pixel shows black.
TEST_P(CaptionPanelBodyTest, SquareCornersLeaveNoClearPixel) {
  const auto body = laidOut({{}, std::nullopt, true, true, std::nullopt, {}});
  // Renders the body afresh on each call and returns the alpha of the top left, top right, bottom
  // left and bottom right pixels: 0 is clear, 255 opaque. The last pixel is at width - 1 and
  // height - 1.
  const auto corners = [&body] {
    const QImage image = body->grab().toImage();
    return std::vector<int>{qAlpha(image.pixel(0, 0)), qAlpha(image.pixel(image.width() - 1, 0)),
                            qAlpha(image.pixel(0, image.height() - 1)),
                            qAlpha(image.pixel(image.width() - 1, image.height() - 1))};
  };
  // Rounded corners are the default, so this runs before the setter is called.
  EXPECT_TRUE(body->roundedCorners());
  EXPECT_EQ(corners(), (std::vector<int>{0, 0, 0, 0})) << "rounded: clear outside the card";
  body->setRoundedCorners(false);
  EXPECT_EQ(corners(), (std::vector<int>{255, 255, 255, 255}));
}

// Runs each test of the suite twice and ends its name in "Light" or "Dark" instead of an index.
// The names must stay distinct, as GoogleTest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Appearances, CaptionPanelBodyTest, ::testing::Values(false, true),
                         [](const auto& appearance) { return appearance.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace welm::test
