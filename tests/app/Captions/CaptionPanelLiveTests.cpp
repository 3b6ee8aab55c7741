/*
 * Drives the caption panel with scripted speech and checks its widgets during a recording and
 * after the stop. Spoken text goes through the caption controller's feed into rows, while cleaned
 * paragraphs follow once a test moves the fake clock and calls tick() on the cleanup controller.
 * showWhileRecording() has to come first, since it makes the panel that the helpers search. Rows
 * and scroll bars are looked up in the live widget tree, so the checks cover identity and geometry
 * as well as text.
 */
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <QSet>

#include "Captions/CaptionLineRow.h"
#include "Captions/CaptionParagraphRow.h"
#include "CaptionPanelRig.h"
#include "Captions/CaptionPanelPlacement.h"
#include "Design/WelmLiveDot.h"
#include "Notes/NoteLabel.h"

namespace welm::test {
namespace {

using Result = ScriptedSpeechBackend::Result;

class CaptionPanelLive : public CaptionPanelRig {
 protected:
  // Says `text` as recognizer `index` and waits until the feed's newest line shows it.
  void say(std::size_t index, bool isFinal, const std::string& text) {
    backend->say(index, {isFinal, text});
    // Any line in the feed may match, not just the last, but both text and state must agree: after
    // a final say(), a volatile line with the same text doesn't end the wait. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(waitUntil([&] {
      const auto& lines = captions->feed().lines();
      return std::any_of(lines.begin(), lines.end(),
                         [&](const auto& line) { return line.text == text && line.isVolatile == !isFinal; });
    }));
  }

  // Needs the whole text to match, and gives null when no row shows it.
  CaptionLineRow* rowShowing(const QString& text) const {
    for (auto* row : body()->findChildren<CaptionLineRow*>()) {
      if (row->text()->text() == text) return row;
    }
    return nullptr;
  }

  // One cleaned chunk of `lines` long final lines, alternating speakers.
  void cleanChunk(int chunk, int lines) {
    for (int line = 0; line < lines; ++line) {
      say(static_cast<std::size_t>(line % 2), true,
          "chunk " + std::to_string(chunk) + " line " + std::to_string(line) +
              " we went through the budget and the plan");
    }
    const auto before = cleanup->view().paragraphs.size();
    cleanupClock += 91;
    cleanup->tick();
    ASSERT_TRUE(waitUntil([&] { return cleanup->view().paragraphs.size() > before; }));
    // The condition is never true, so this just runs the event loop for 50 ms, giving layout and
    // scrolling time to settle.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  QScrollBar* cleanedBar() const {
    return body()->findChild<QScrollArea*>(QStringLiteral("cleanedScroll"))->verticalScrollBar();
  }

  // Holds addresses, so comparing two sets notices a widget swapped for one at another address
  // even when the count is unchanged.
  QSet<QObject*> everyObject() const {
    QSet<QObject*> objects;
    for (QObject* object : panel()->findChildren<QObject*>()) objects.insert(object);
    return objects;
  }
};

TEST_F(CaptionPanelLive, AVolatileLineKeepsItsRowAndTheOldestRowGoesWithTheSeventhLine) {
  showWhileRecording();
  ASSERT_NE(body(), nullptr);
  say(0, false, "hel");
  // QPointer turns null when its row is deleted, which lets the later checks tell a kept row from
  // a removed one.
  QPointer<CaptionLineRow> first = rowShowing(QStringLiteral("hel"));
  ASSERT_TRUE(first);
  say(0, false, "hello wor");
  EXPECT_EQ(rowShowing(QStringLiteral("hello wor")), first.data());
  EXPECT_EQ(first->text()->palette().color(QPalette::WindowText), WelmColor::inkSecondary().resolve());
  say(0, true, "hello world");
  EXPECT_EQ(rowShowing(QStringLiteral("hello world")), first.data());
  EXPECT_EQ(first->text()->palette().color(QPalette::WindowText), WelmColor::ink().resolve());

  std::vector<QPointer<CaptionLineRow>> finals{first};
  for (int i = 2; i <= 6; ++i) {
    say(static_cast<std::size_t>(i % 2), true, "line " + std::to_string(i));
    finals.emplace_back(rowShowing(QString::fromStdString("line " + std::to_string(i))));
  }
  for (const auto& row : finals) EXPECT_TRUE(row) << "finals stay";
  say(1, true, "line 7");
  EXPECT_FALSE(first) << "the oldest row is removed";
  for (std::size_t i = 1; i < finals.size(); ++i) EXPECT_TRUE(finals[i]);
  EXPECT_EQ(body()->findChildren<CaptionLineRow*>().size(), 6u);
}

TEST_F(CaptionPanelLive, TenSecondsOfUpdatesMakeNoOtherWidgets) {
  showWhileRecording();
  say(0, false, "w0");
  // Sections shown for the first time settle their height once the event loop lays them out.
  waitUntil([] { return false; }, std::chrono::milliseconds(200));
  const QSet<QObject*> before = everyObject();
  const int height = panel()->height();
  EXPECT_EQ(height, body()->fittingHeight()) << "as tall as its content";
  // The text runs w1 to w6, then w0, w1 and so on. Neighbouring texts differ, so the previous
  // update can't satisfy say(), and all have two characters, so longer text can't be what changes
  // the height.
  for (int i = 1; i <= 100; ++i) say(0, false, "w" + std::to_string(i % 7));
  EXPECT_EQ(everyObject(), before);
  EXPECT_EQ(panel()->height(), height);
}

TEST_F(CaptionPanelLive, CleanedParagraphsAndSummaryAppearAfterAChunkAndStayAfterTheStop) {
  showWhileRecording();
  EXPECT_TRUE(body()->findChild<QWidget*>(QStringLiteral("cleanedSection"))->isVisible());
  EXPECT_TRUE(body()->findChild<QWidget*>(QStringLiteral("cleanedPending"))->isVisible());
  say(0, true, "we ship on friday");
  say(1, true, "sounds good");
  cleanupClock += 91;
  cleanup->tick();
  ASSERT_TRUE(waitUntil([&] { return body()->findChildren<CaptionParagraphRow*>().size() == 2; }));
  const auto* summary = body()->findChild<NoteLabel*>(QStringLiteral("summaryText"));
  EXPECT_TRUE(summary->isVisible());
  EXPECT_FALSE(summary->text().isEmpty());

  captions->recordingStopped();
  ASSERT_TRUE(waitUntil([&] { return !cleanup->isActive(); }));
  waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(body()->findChildren<CaptionParagraphRow*>().size(), 2u);
  EXPECT_TRUE(summary->isVisible());
  EXPECT_FALSE(body()->findChild<WelmLiveDot*>(QStringLiteral("liveDot"))->live());
}

TEST_F(CaptionPanelLive, ALongCleanedSessionScrollsInItsOwnAreaWithinTheScreensLimit) {
  showWhileRecording();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const int limit = captionPanelHeightLimit(area);
  // Near the top edge: growth keeps the bottom edge only as far as the header stays on the screen.
  panel()->move(area.x() + 40, area.y() + 60);
  for (int chunk = 0; chunk < 6; ++chunk) cleanChunk(chunk, 4);
  EXPECT_LE(panel()->height(), limit);
  EXPECT_GE(panel()->y(), area.y()) << "the header stays on the screen";
  EXPECT_EQ(panel()->height(), body()->fittingHeight());
  auto* lines = body()->findChild<QWidget*>(QStringLiteral("captionLines"));
  // The needed height is asked for at the width the section really has, because wrapped text grows
  // taller as it gets narrower.
  EXPECT_GE(lines->height(), lines->layout()->totalHeightForWidth(lines->width())) << "every caption line shows";
  QScrollBar* bar = cleanedBar();
  ASSERT_GT(bar->maximum(), 0) << "the cleaned section scrolls";
  EXPECT_EQ(bar->value(), bar->maximum()) << "the newest paragraph in view";
  EXPECT_TRUE(bar->isVisible()) << "the scroll bar shows there is more";
  EXPECT_TRUE(body()->findChild<QWidget*>(QStringLiteral("cleanedTitle"))->isVisible());

  bar->setValue(0);  // the user reads back
  cleanChunk(6, 4);
  EXPECT_EQ(bar->value(), 0) << "left where the user put it";
  // Being back at the maximum is what resumes following. The next chunk can raise the maximum, so
  // the check below reads it afresh.
  bar->setValue(bar->maximum());
  cleanChunk(7, 4);
  EXPECT_EQ(bar->value(), bar->maximum()) << "following again";
  EXPECT_LE(panel()->height(), limit);
}

}  // namespace
}  // namespace welm::test
