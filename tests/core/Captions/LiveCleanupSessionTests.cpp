/*
 * Checks the state behind live cleanup: the session that queues lines, the transcript its answers
 * are merged into, and the panel view built from both. Lines wait in pending until takeChunk or
 * takeFlushChunk moves some of them to inFlight. Then apply or keepRaw must close that chunk
 * before another can be taken. The tests fix the size limit of a chunk, the single flush, the
 * stop, and the rules for joining paragraphs. The transcript and the view are also tested on their
 * own, without a session.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Captions/CleanedPanelView.h"
#include "KVZCore/Captions/CleanedTranscript.h"
#include "KVZCore/Captions/LiveCleanupSession.h"

namespace {

using kvz::CaptionSpeaker;
using kvz::CleanedPanelView;
using kvz::CleanedParagraph;
using kvz::CleanupSource;
using kvz::LiveCleanupLine;
using kvz::LiveCleanupResponse;
using kvz::LiveCleanupSession;

constexpr CaptionSpeaker me = CaptionSpeaker::me;
constexpr CaptionSpeaker far = CaptionSpeaker::farSide;
constexpr CleanupSource server = CleanupSource::server;
constexpr CleanupSource onDevice = CleanupSource::onDevice;

// `count` characters of three code points each (한 as conjoining jamo): nine bytes a character.
std::string characters(int count) {
  // The three kinds of length differ widely on purpose: 3000 characters are 9000 code points and
  // 27000 bytes. A budget counted in either of those would split the chunks below differently.
  std::string out;
  for (int i = 0; i < count; ++i) out += "\u1112\u1161\u11AB";
  return out;
}

LiveCleanupResponse response(std::vector<LiveCleanupResponse::Paragraph> paragraphs, std::string summary) {
  LiveCleanupResponse out;
  out.paragraphs = std::move(paragraphs);
  out.summary = std::move(summary);
  return out;
}

// Returns how many lines each chunk holds when the whole queue is drained. keepRaw has to close
// every chunk, since takeChunk gives nothing while one is in flight and the loop would end after
// the first.
std::vector<std::size_t> chunkSizes(const std::vector<int>& lineLengths) {
  LiveCleanupSession session("S", "ko-KR");
  for (const int length : lineLengths) session.append(me, characters(length), std::nullopt);
  std::vector<std::size_t> sizes;
  while (auto chunk = session.takeChunk()) {
    sizes.push_back(chunk->lines.size());
    session.keepRaw(false);
  }
  return sizes;
}

TEST(LiveCleanupSession, StartsEmpty) {
  const LiveCleanupSession session("5F0C6A9E", "en-US");
  EXPECT_EQ(session.sessionId, "5F0C6A9E");
  EXPECT_EQ(session.locale, "en-US");
  EXPECT_EQ(session.seq, 0);
  EXPECT_EQ(session.nextParagraphID, 1);
  EXPECT_FALSE(session.summary || session.summarySource || session.retriedCurrentSeq || session.didFlush ||
               session.stopped || session.hasPendingLines() || session.hasInFlight());
  EXPECT_EQ(session.panelView(false), CleanedPanelView{});
}

TEST(LiveCleanupSession, ChunksStayWithinTheCharacterBudget) {
  // 4000 and 3000 make 7000, which is too much, so the second line waits and goes with the 100.
  // The next two sets come to exactly 6000 and still fit in one chunk.
  EXPECT_EQ(chunkSizes({4000, 3000, 100}), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(chunkSizes({3000, 3000}), (std::vector<std::size_t>{2}));
  EXPECT_EQ(chunkSizes({2000, 2000, 1999, 1}), (std::vector<std::size_t>{4}));
  // A line too long for any chunk is sent alone rather than cut or left to block the queue. In the
  // next set it also keeps its place, so the short lines around it are not joined.
  EXPECT_EQ(chunkSizes({7000}), (std::vector<std::size_t>{1}));
  EXPECT_EQ(chunkSizes({1, 7000, 1}), (std::vector<std::size_t>{1, 1, 1}));
  EXPECT_EQ(chunkSizes({}), (std::vector<std::size_t>{}));
}

TEST(LiveCleanupSession, QueuesTrimmedLinesAndTakesOneChunkAtATime) {
  LiveCleanupSession session("S", "ko-KR");
  // Trimming covers the ideographic space U+3000 as well as ASCII blanks, and a line with nothing
  // left is not queued.
  session.append(me, " \n\u3000", 1.0);
  EXPECT_FALSE(session.hasPendingLines());
  session.append(me, "  안녕하세요 \n", 0.0);
  session.append(far, "네", std::nullopt);
  // A time of 0.0 is a real time and must not be taken for a missing one.
  EXPECT_EQ(session.pending, (std::vector<LiveCleanupLine>{{me, "안녕하세요", 0.0}, {far, "네", std::nullopt}}));

  const auto chunk = session.takeChunk();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->sessionId, "S");
  EXPECT_EQ(chunk->seq, 0);
  EXPECT_EQ(chunk->locale, "ko-KR");
  EXPECT_EQ(chunk->lines, session.inFlight);
  EXPECT_FALSE(chunk->previousSummary);
  EXPECT_FALSE(session.hasPendingLines());

  session.append(me, "다음 줄", 3.0);
  // Comparing the whole session shows that a refused take changes nothing, not even a counter or
  // flag.
  const LiveCleanupSession before = session;
  EXPECT_FALSE(session.takeChunk());  // one chunk in flight at a time
  EXPECT_EQ(session, before);

  // Closing the chunk frees the way for the line that arrived meanwhile, and the new summary
  // travels with it.
  session.apply(response({{"me", "안녕하세요."}}, "인사"), server);
  const auto next = session.takeChunk();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->seq, 1);
  EXPECT_EQ(next->previousSummary, "인사");
  EXPECT_EQ(next->lines, (std::vector<LiveCleanupLine>{{me, "다음 줄", 3.0}}));
}

TEST(LiveCleanupSession, RetryThenApplyFinishesTheChunkOnce) {
  LiveCleanupSession session("S", "ko-KR");
  session.append(me, "하나", std::nullopt);
  const auto first = session.takeChunk();
  ASSERT_TRUE(first);
  // Marking the retry neither closes the chunk nor moves seq, so the resend keeps its number. Only
  // apply or keepRaw ends the chunk and clears the flag.
  session.markRetried();
  EXPECT_TRUE(session.retriedCurrentSeq);
  session.apply(response({{"me", "하나."}}, ""), server);
  EXPECT_FALSE(session.retriedCurrentSeq);
  EXPECT_FALSE(session.hasInFlight());
  EXPECT_EQ(session.seq, first->seq + 1);
  EXPECT_EQ(session.serverCalls, 1);
  EXPECT_EQ(session.onDeviceChunks, 0);

  // Taking the next chunk starts with a fresh retry flag.
  session.append(me, "둘", std::nullopt);
  ASSERT_TRUE(session.takeChunk());
  session.markRetried();
  // Keeping the raw lines finishes a chunk just as apply does: the flag is cleared and seq goes
  // from 1 to 2.
  session.keepRaw(false);
  EXPECT_FALSE(session.retriedCurrentSeq);
  EXPECT_EQ(session.seq, 2);
  EXPECT_EQ(session.rawChunks, 1);
}

TEST(LiveCleanupSession, TheFlushSendsAtMostOneChunk) {
  LiveCleanupSession session("S", "ko-KR");
  // Together these lines exceed the budget, so the flush takes only the first and the second is
  // left over.
  session.append(me, characters(4000), std::nullopt);
  session.append(far, characters(3000), std::nullopt);
  const auto flush = session.takeFlushChunk();
  ASSERT_TRUE(flush);
  EXPECT_EQ(flush->lines.size(), 1u);
  // An answer with no paragraphs still closes the chunk. The refusal that follows therefore comes
  // from the spent flush, not from a chunk in flight.
  session.apply(response({}, ""), server);
  EXPECT_FALSE(session.takeFlushChunk());
  EXPECT_TRUE(session.hasPendingLines());  // beyond the budget, left pending

  // A flush tried while a chunk is in flight is spent all the same.
  LiveCleanupSession busy("S", "ko-KR");
  busy.append(me, "하나", std::nullopt);
  ASSERT_TRUE(busy.takeChunk());
  EXPECT_FALSE(busy.takeFlushChunk());
  EXPECT_TRUE(busy.didFlush);
  busy.keepRaw(false);
  busy.append(me, "둘", std::nullopt);
  EXPECT_FALSE(busy.takeFlushChunk());
  // Spending the flush does not stop the session; ordinary chunks can still be taken.
  EXPECT_TRUE(busy.takeChunk());
}

TEST(LiveCleanupSession, StoppedSessionTakesNoChunkButStillQueues) {
  LiveCleanupSession session("S", "ko-KR");
  session.append(me, "하나", std::nullopt);
  ASSERT_TRUE(session.takeChunk());
  // The chunk that causes the stop is still closed as usual, counted as raw and with seq moved on.
  session.keepRaw(true);
  EXPECT_TRUE(session.stopped);
  EXPECT_EQ(session.rawChunks, 1);
  EXPECT_EQ(session.seq, 1);
  EXPECT_TRUE(session.paragraphs.empty());  // raw lines never reach the paragraphs

  session.append(far, "둘", std::nullopt);
  EXPECT_TRUE(session.hasPendingLines());
  EXPECT_FALSE(session.takeChunk());
  EXPECT_FALSE(session.takeFlushChunk());
  EXPECT_EQ(session.pending.size(), 1u);
}

TEST(LiveCleanupSession, MergesParagraphsAcrossChunksAndSources) {
  LiveCleanupSession session("S", "ko-KR");
  // ASSERT_TRUE returns from the function it stands in, which here is the lambda, so a failed take
  // is recorded but the test runs on.
  const auto chunk = [&] {
    session.append(me, "줄", std::nullopt);
    ASSERT_TRUE(session.takeChunk());
  };
  chunk();
  // " ME " counts as "me" once trimmed and lower-cased, so its text joins the paragraph before it
  // with one space. The unknown speaker "x" is dropped and uses up no id.
  session.apply(response({{"me", "첫째"}, {" ME ", " 둘째 "}, {"far", "셋째"}, {"x", "버림"}}, " 요약 하나 "), server);
  EXPECT_EQ(session.paragraphs,
            (std::vector<CleanedParagraph>{{1, me, "첫째 둘째", server}, {2, far, "셋째", server}}));
  EXPECT_EQ(session.summary, "요약 하나");
  EXPECT_EQ(session.summarySource, server);

  chunk();
  session.apply(response({{"far", "넷째"}}, " \n"), server);  // extends across chunks; empty summary kept
  EXPECT_EQ(session.paragraphs.back(), (CleanedParagraph{2, far, "셋째 넷째", server}));
  EXPECT_EQ(session.summary, "요약 하나");
  EXPECT_EQ(session.summarySource, server);
  EXPECT_FALSE(session.panelView(false).summaryOnDevice);

  chunk();
  // The speaker is the same as before, but text from the device must not blend into a server
  // paragraph, because each paragraph carries a single source.
  session.apply(response({{"far", "다섯째"}}, "기기 요약"), onDevice);  // a new source starts a new paragraph
  EXPECT_EQ(session.paragraphs.back(), (CleanedParagraph{3, far, "다섯째", onDevice}));
  EXPECT_TRUE(session.paragraphs.back().isOnDevice());
  EXPECT_EQ(session.nextParagraphID, 4);
  EXPECT_EQ(session.serverCalls, 2);
  EXPECT_EQ(session.onDeviceChunks, 1);
  EXPECT_EQ(session.seq, 3);

  const CleanedPanelView view = session.panelView(true);
  EXPECT_EQ(view.summary, "기기 요약");
  EXPECT_TRUE(view.summaryOnDevice);
  EXPECT_TRUE(view.working);
  EXPECT_EQ(view.paragraphs, session.paragraphs);
}

TEST(CleanedTranscript, SkipsBlankPairsAndNumbersNewParagraphs) {
  // The blank pair is skipped and takes no id. The two texts from the same speaker join as 7, the
  // other speaker gets 8, and 9 is handed back for the next call.
  const auto appended = kvz::CleanedTranscript::append({}, {{me, " "}, {me, " 가 "}, {me, "나"}, {far, "다"}}, server, 7);
  EXPECT_EQ(appended.paragraphs, (std::vector<CleanedParagraph>{{7, me, "가 나", server}, {8, far, "다", server}}));
  EXPECT_EQ(appended.nextID, 9);
  // With nothing to add, the id passed in must come back unchanged, or numbers would be skipped.
  const auto none = kvz::CleanedTranscript::append(appended.paragraphs, {}, onDevice, appended.nextID);
  EXPECT_EQ(none.paragraphs, appended.paragraphs);
  EXPECT_EQ(none.nextID, 9);
}

TEST(CleanedPanelView, ShowsTheLastFourParagraphs) {
  // The counts lie at zero, at the limit and one above it. With five paragraphs the oldest is
  // hidden and ids 2 to 5 remain, still in order.
  for (const int count : {0, 4, 5}) {
    CleanedPanelView view;
    for (int id = 1; id <= count; ++id) view.paragraphs.push_back({id, me, "문단", server});
    const auto visible = view.visibleParagraphs();
    ASSERT_EQ(visible.size(), static_cast<std::size_t>(std::min(count, 4))) << count;
    EXPECT_EQ(view.hiddenParagraphCount(), count == 5 ? 1 : 0) << count;
    if (!visible.empty()) {
      EXPECT_EQ(visible.front().id, count == 5 ? 2 : 1);
      EXPECT_EQ(visible.back().id, count);
    }
  }
}

TEST(CleanedPanelView, IsEmptyWithoutParagraphsAndSummaryText) {
  struct Case {
    std::optional<std::string> summary;
    bool hasParagraph;
    bool working;
    bool empty;
  };
  // An empty summary string counts as no text, the same as a missing one. Working alone does not
  // make the panel non-empty, while a single paragraph does.
  for (const Case& c : {Case{std::nullopt, false, false, true}, Case{"", false, true, true},
                        Case{"요약", false, false, false}, Case{std::nullopt, true, false, false},
                        Case{"", true, false, false}}) {
    CleanedPanelView view;
    view.summary = c.summary;
    view.working = c.working;
    if (c.hasParagraph) view.paragraphs.push_back({1, far, "문단", onDevice});
    EXPECT_EQ(view.isEmpty(), c.empty) << c.summary.value_or("(none)") << c.hasParagraph;
  }
}

}  // namespace
