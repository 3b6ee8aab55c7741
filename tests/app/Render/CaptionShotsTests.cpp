/*
 * Pins down the sample data behind the caption pictures and the list of pictures itself. The
 * fixtures supply feeds of caption lines and cleaned views, and the tests check their order,
 * speakers, sources and text lengths. The shot list is then checked by building each widget and
 * measuring it without drawing it. A changed fixture text or a reordered shot fails here, before
 * anyone compares pictures.
 */
#include <gtest/gtest.h>

#include "Captions/CaptionPanelBody.h"
#include "Render/CaptionShotFixtures.h"
#include "Render/CaptionShots.h"
#include "Render/RenderUICLI.h"

namespace welm {
namespace {

namespace F = CaptionShotFixtures;
using kvz::CaptionSpeaker;
using kvz::CleanupSource;

TEST(CaptionShotFixtures, SampleTextsKeepTheirByteLengths) {
  // size() counts UTF-8 bytes, not characters: a Hangul syllable takes three and a space one.
  // Rewording a sample therefore needs a new number here.
  const std::vector<std::pair<std::string_view, std::size_t>> texts{
      {F::finalLines.at(0), 57}, {F::finalLines.at(1), 61}, {F::finalLines.at(2), 57}, {F::finalLines.at(3), 80},
      {F::volatileLine, 43},     {F::serverSummary, 115},   {F::onDeviceSummary, 63}, {F::mixedSummary, 105},
      {F::longMeetingSummary, 123},
  };
  for (const auto& [text, bytes] : texts) EXPECT_EQ(text.size(), bytes) << text;
}

TEST(CaptionShotFixtures, FeedsAndCleanedViewsComeThroughTheRules) {
  const auto finals = F::finalFeed().lines();
  ASSERT_EQ(finals.size(), 4u);
  // The speakers alternate, starting with `me`, so two lines that were merged or swapped would
  // break the sequence.
  const CaptionSpeaker order[] = {CaptionSpeaker::me, CaptionSpeaker::farSide, CaptionSpeaker::me,
                                     CaptionSpeaker::farSide};
  for (std::size_t i = 0; i < finals.size(); ++i) {
    EXPECT_EQ(finals[i].speaker, order[i]);
    EXPECT_FALSE(finals[i].isVolatile);
  }
  // One line more than the final feed, with the unfinished line last.
  const auto withVolatile = F::volatileFeed().lines();
  ASSERT_EQ(withVolatile.size(), 5u);
  EXPECT_TRUE(withVolatile.back().isVolatile);
  EXPECT_EQ(withVolatile.back().text, F::volatileLine);

  // Reduces a view to its paragraph ids, so one comparison covers both count and order.
  const auto ids = [](const kvz::CleanedPanelView& view) {
    std::vector<std::int64_t> list;
    for (const auto& paragraph : view.paragraphs) list.push_back(paragraph.id);
    return list;
  };
  const auto longMeeting = F::longMeetingView();
  EXPECT_EQ(ids(longMeeting), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Hiding does not remove anything from the view: all eight ids are present while four count as
  // hidden.
  EXPECT_EQ(longMeeting.hiddenParagraphCount(), 4);
  EXPECT_FALSE(longMeeting.working);
  const auto mixed = F::mixedCleaned();
  // An ASSERT, because the next check reads index 2 and would run past the end of a shorter list.
  ASSERT_EQ(ids(mixed), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(mixed.paragraphs[2].source, CleanupSource::onDevice) << "the third item joins nothing";
  // One paragraph made on the device does not make the summary count as made there; the summary
  // has its own source.
  EXPECT_FALSE(mixed.summaryOnDevice);
  EXPECT_TRUE(F::onDeviceCleaned().summaryOnDevice);
  EXPECT_EQ(F::serverCleaned().paragraphs.size(), 3u);
}

TEST(CaptionShots, SeventeenPicturesInShotOrderThePanelAtItsWidth) {
  const auto shots = captionShots();
  std::vector<std::string> names;
  for (const auto& shot : shots) {
    names.push_back(shot.name);
    EXPECT_EQ(shot.group, "자막");
    EXPECT_FALSE(shot.scrolls);
    // make() builds a new widget, and the pointer frees it at the end of each turn.
    const auto widget = shot.make();
    // Shots 6 and 7 draw the settings tab's preview in its own frame.
    const bool settings = shot.name.find("-settings-") != std::string::npos;
    // The settings shots are 500 wide and the others take the panel's own width. Only the width is
    // compared, since the height follows from the content.
    EXPECT_EQ(RenderUICLI::fittingSize(*widget).width(), settings ? 500 : CaptionPanelBody::panelWidth) << shot.name;
  }
  // Compares the whole list at once, so a missing, extra or moved shot fails, and the two-digit
  // numbers must match the positions.
  EXPECT_EQ(names, (std::vector<std::string>{"caption-01-volatile", "caption-02-final", "caption-03-waiting",
                                             "caption-04-error", "caption-05-unsupported",
                                             "caption-06-settings-language", "caption-07-settings-download",
                                             "caption-08-cleaned-waiting", "caption-09-cleaned-working",
                                             "caption-10-cleaned-server", "caption-11-cleaned-on-device",
                                             "caption-12-cleaned-mixed", "caption-13-cleaned-after-stop",
                                             "caption-14-cleaned-long-meeting", "caption-15-long-lines",
                                             "caption-16-long-lines-cleaned",
                                             "caption-17-long-lines-small-screen"}));
}

TEST(CaptionShotFixtures, LongLinesWrapToManyRowsAtThePanelsWidth) {
  const auto lines = F::longLinesFeed().lines();
  // Guards the back() call below, which is undefined on an empty list.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines.back().isVolatile);
  // The limit is in bytes: 120 bytes would be 40 Hangul syllables.
  for (const auto& line : lines) EXPECT_GE(line.text.size(), 120u) << "ten seconds or more of speech";
}

}  // namespace
}  // namespace welm
