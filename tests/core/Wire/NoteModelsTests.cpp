/*
 * Checks how JSON for notes, transcripts and note lists becomes models and goes back. Tables of
 * small inputs run through failingPath, which reduces a decode to one string, the key path of the
 * error or kDecoded, so accepted and refused inputs share a table. Larger fixtures are decoded,
 * inspected and encoded again, and must give the same JSON. Equality and turn identity are tested
 * on top of that: both treat canonically equivalent texts as the same, while any other difference
 * in a text counts.
 */
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Wire/NoteDetail.h"
#include "KVZCore/Wire/NoteSummary.h"
#include "KVZCore/Wire/TranscriptResponse.h"
#include "WireTestSupport.h"

using kvz::ActionItem;
using kvz::NoteDetail;
using kvz::NoteSummary;
using kvz::SpeakerTurn;
using kvz::TranscriptResponse;
using wiretest::failingPath;
using wiretest::fixture;
using wiretest::kDecoded;

namespace {

// MinimalNoteHasEveryOptionalNone compares the encoded note with this same text, so an optional
// key added here would break that test.
constexpr const char* kMinimalNote = R"({"id":"n","title":"t","actionItems":[],"transcriptHidden":false})";

// A minimal note with `members` spliced in after its required keys.
std::string noteWith(const std::string& members) {
  // The fixed part ends in a comma and leaves out actionItems, so members must not be empty and
  // has to bring actionItems itself for the note to decode.
  return R"({"id":"n","title":"t","transcriptHidden":false,)" + members + "}";
}

// Stops inside the second item, after a comma: each case adds that item's orderIndex and the
// closing "}]". The first item is complete, so a failure has to point at index 1.
constexpr const char* kTwoItems =
    R"("actionItems":[{"id":"a","text":"x","checked":false,"orderIndex":0},{"id":"b","text":"y","checked":true,)";

TEST(NoteDetailWire, DecodesAllOrNothingWithTheFailingKeyPath) {
  struct Case {
    std::string json;
    std::string path;
  };
  // A missing required key and a null one fail at the same path, while a null optional decodes. An
  // optional that is present with the wrong type still fails: canEdit given as "true" is refused,
  // not read as none. In the orderIndex rows 1e19 is integral but lies above the 64-bit maximum of
  // about 9.22e18, so it is refused like 2.5.
  const Case cases[] = {
      {kMinimalNote, kDecoded},
      {noteWith(R"("actionItems":[],"speakers":null,"presets":null,"canEdit":null)"), kDecoded},
      {R"({"id":"n","title":"t","transcriptHidden":false})", "actionItems"},
      {R"({"id":"n","title":"t","actionItems":null,"transcriptHidden":false})", "actionItems"},
      {R"({"id":"n","title":"t","actionItems":{},"transcriptHidden":false})", "actionItems"},
      {R"({"id":"n","title":"t","actionItems":[]})", "transcriptHidden"},
      {R"({"id":"n","title":"t","actionItems":[],"transcriptHidden":0})", "transcriptHidden"},
      {R"({"id":"n","title":"t","actionItems":[],"transcriptHidden":"false"})", "transcriptHidden"},
      {R"({"title":"t","actionItems":[],"transcriptHidden":false})", "id"},
      // orderIndex is an integer: integral numbers in either form, nothing else.
      {noteWith(std::string(kTwoItems) + R"("orderIndex":2}])"), kDecoded},
      {noteWith(std::string(kTwoItems) + R"("orderIndex":2.0}])"), kDecoded},
      {noteWith(std::string(kTwoItems) + R"("orderIndex":-1}])"), kDecoded},
      {noteWith(std::string(kTwoItems) + R"("orderIndex":2.5}])"), "actionItems[1].orderIndex"},
      {noteWith(std::string(kTwoItems) + R"("orderIndex":true}])"), "actionItems[1].orderIndex"},
      {noteWith(std::string(kTwoItems) + R"("orderIndex":"2"}])"), "actionItems[1].orderIndex"},
      {noteWith(std::string(kTwoItems) + R"("orderIndex":1e19}])"), "actionItems[1].orderIndex"},
      {noteWith(std::string(kTwoItems) + R"("orderIndex":null}])"), "actionItems[1].orderIndex"},
      {noteWith(R"("actionItems":[{"id":"a","text":"x","orderIndex":0}])"), "actionItems[0].checked"},
      {noteWith(R"("actionItems":[{"id":"a","text":"x","checked":1,"orderIndex":0}])"), "actionItems[0].checked"},
      {noteWith(R"("actionItems":[{"id":"a","text":"x","checked":false,"orderIndex":0,"ownerSpeakerLabel":null}])"),
       kDecoded},
      {noteWith(R"("actionItems":[],"presets":[{"type":"basic"}])"), "presets[0].generated"},
      {noteWith(R"("actionItems":[],"speakers":[{"label":"1A"}])"), "speakers[0].displayName"},
      {noteWith(R"("actionItems":[],"speakerSamples":[{"label":"1A","text":"x","start":"3"}])"),
       "speakerSamples[0].start"},
      {noteWith(R"("actionItems":[],"participantUserIds":["u",7])"), "participantUserIds[1]"},
      {noteWith(R"("actionItems":[],"nameSuggestions":"Kim")"), "nameSuggestions"},
      {noteWith(R"("actionItems":[],"canEdit":"true")"), "canEdit"},
      {noteWith(R"("actionItems":[],"createdAt":false)"), "createdAt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failingPath<NoteDetail>(c.json), c.path);
  }
}

TEST(NoteDetailWire, MinimalNoteHasEveryOptionalNone) {
  const auto note = kvz::wire::decodeBytes<NoteDetail>(kMinimalNote);
  EXPECT_EQ(note.id, "n");
  EXPECT_TRUE(note.actionItems.empty());
  // Each operand is an optional tested for presence, not for its value, so a canEdit that held
  // false would fail here too.
  EXPECT_FALSE(note.summary || note.presets || note.recordingId || note.createdAt || note.updatedAt ||
               note.speakers || note.workspaceId || note.visibility || note.ownerUserId ||
               note.participantUserIds || note.speakerSamples || note.nameSuggestions || note.canEdit);
  // None stays out of the encoded form rather than turning into null.
  EXPECT_EQ(kvz::wire::encode(note), kvz::Json::parse(kMinimalNote));
}

TEST(NoteDetailWire, ReadsAWholeNoteAndWritesTheSameKeysBack) {
  const auto note = kvz::wire::decode<NoteDetail>(fixture("note-detail.json"));
  EXPECT_EQ(note.title, "주간 회의 — 출시 일정");
  // ASSERT stops the test here if the count is wrong, before the indexing below could run past the
  // end of the vector.
  ASSERT_EQ(note.presets->size(), 2u);
  EXPECT_EQ((*note.presets)[0].markdown, "- 출시일 확정");
  EXPECT_FALSE((*note.presets)[1].markdown.has_value());
  ASSERT_EQ(note.actionItems.size(), 2u);
  // Comparing an optional with a plain value is false when the optional is empty, so this checks
  // presence and content at once.
  EXPECT_EQ(note.actionItems[0].ownerSpeakerLabel, "1A");
  EXPECT_FALSE(note.actionItems[1].ownerSpeakerLabel.has_value());
  EXPECT_EQ(note.actionItems[1].orderIndex, 1);
  EXPECT_TRUE(note.actionItems[1].checked);
  // Fractions such as .5 and .25 are exact in binary, which is why these times can be compared
  // without a tolerance.
  EXPECT_EQ(note.createdAt, 1767225600.5);
  EXPECT_EQ(note.updatedAt, 1767229200.0);
  EXPECT_EQ(note.speakers->at(1).displayName, "José");
  EXPECT_EQ(note.speakerSamples->at(0).start, 12.25);
  EXPECT_FALSE(note.speakerSamples->at(1).start.has_value());
  EXPECT_EQ(note.participantUserIds->size(), 2u);
  EXPECT_EQ(note.nameSuggestions->at(0), "박서준");
  EXPECT_EQ(note.canEdit, true);

  // Comparing the JSON finds a key that was dropped or renamed on the way out, which field checks
  // alone would miss. The second check confirms that what was written reads back as an equal note.
  EXPECT_EQ(kvz::wire::encode(note), fixture("note-detail.json"));
  EXPECT_EQ(kvz::wire::decode<NoteDetail>(kvz::wire::encode(note)), note);
}

TEST(NoteDetailWire, ComposedAndDecomposedTextsMakeEqualNotes) {
  const auto composed = kvz::wire::decode<NoteDetail>(fixture("note-detail.json"));
  const auto decomposed = kvz::wire::decode<NoteDetail>(fixture("note-detail-decomposed.json"));
  // The strings compare byte by byte, the notes do not. Should both fixtures ever hold the same
  // form, the last check would pass without proving anything, so these are ASSERTs.
  ASSERT_NE(composed.title, decomposed.title);  // the bytes really differ
  ASSERT_NE(composed.speakers->at(1).displayName, decomposed.speakers->at(1).displayName);
  EXPECT_EQ(composed, decomposed);
}

TEST(NoteDetailWire, AnyFieldThatDiffersMakesNotesUnequal) {
  const auto base = kvz::wire::decode<NoteDetail>(fixture("note-detail.json"));
  struct Change {
    const char* what;
    std::function<void(NoteDetail&)> apply;
  };
  // Each edit has to differ from what the fixture holds. For example, the second sample has no
  // start, so setting 0.0 tells zero from none, and resetting canEdit goes from true to none. The
  // title case shows that canonical equivalence does not forgive a trailing blank.
  const Change changes[] = {
      {"one item's checked", [](NoteDetail& n) { n.actionItems[1].checked = false; }},
      {"one item's order", [](NoteDetail& n) { n.actionItems[0].orderIndex = 5; }},
      {"item owner dropped", [](NoteDetail& n) { n.actionItems[0].ownerSpeakerLabel.reset(); }},
      {"items reordered", [](NoteDetail& n) { std::swap(n.actionItems[0], n.actionItems[1]); }},
      {"speakers none vs empty", [](NoteDetail& n) { n.speakers.reset(); }},
      {"a speaker's name", [](NoteDetail& n) { n.speakers->at(0).displayName = "김민지 "; }},
      {"title with a trailing blank", [](NoteDetail& n) { n.title += " "; }},
      {"summary", [](NoteDetail& n) { n.summary = "## 요약"; }},
      {"transcript hidden", [](NoteDetail& n) { n.transcriptHidden = true; }},
      {"created at", [](NoteDetail& n) { n.createdAt = 1767225600.25; }},
      {"preset generated", [](NoteDetail& n) { n.presets->at(1).generated = true; }},
      {"sample start", [](NoteDetail& n) { n.speakerSamples->at(1).start = 0.0; }},
      {"can edit", [](NoteDetail& n) { n.canEdit.reset(); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    // A fresh copy for each change keeps the edits from piling up, so an inequality can come only
    // from the one named in the trace.
    auto changed = base;
    change.apply(changed);
    // Both operand orders are tried, since a comparison that looked at the optionals of one side
    // only could pass in one direction.
    EXPECT_FALSE(changed == base);
    EXPECT_FALSE(base == changed);
  }

  // Doubles compare numerically, so a NaN time never equals anything, itself included.
  auto withNaN = base;
  withNaN.updatedAt = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(withNaN == withNaN);
}

TEST(TranscriptWire, OneBrokenTurnFailsTheWholeTranscript) {
  struct Case {
    const char* json;
    std::string path;
  };
  // Both top-level keys are optional, but inside a segment start, end, text and speaker are each
  // required. In the first failing row the first turn is complete and only the second lacks end;
  // the decode still throws as a whole instead of returning the good turn.
  const Case cases[] = {
      {R"({})", kDecoded},
      {R"({"text":null,"segments":null})", kDecoded},
      {R"({"segments":[]})", kDecoded},
      {R"({"segments":[{"start":0,"end":1,"text":"a","speaker":"1A"},{"start":1,"text":"b","speaker":"2A"}]})",
       "segments[1].end"},
      {R"({"segments":[{"end":1,"text":"a","speaker":"1A"}]})", "segments[0].start"},
      {R"({"segments":[{"start":"0","end":1,"text":"a","speaker":"1A"}]})", "segments[0].start"},
      {R"({"segments":[{"start":0,"end":1,"text":null,"speaker":"1A"}]})", "segments[0].text"},
      {R"({"segments":[{"start":0,"end":1,"text":"a"}]})", "segments[0].speaker"},
      {R"({"segments":[{"start":0,"end":true,"text":"a","speaker":"1A"}]})", "segments[0].end"},
      {R"({"segments":{"start":0}})", "segments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failingPath<TranscriptResponse>(c.json), c.path);
  }

  // The table shows only that "{}" decodes. This shows what it gives: segments is absent, not an
  // empty list.
  const auto empty = kvz::wire::decodeBytes<TranscriptResponse>("{}");
  EXPECT_FALSE(empty.text.has_value());
  EXPECT_FALSE(empty.segments.has_value());
}

TEST(TranscriptWire, ReadsTurnsInOrder) {
  const auto transcript = kvz::wire::decode<TranscriptResponse>(fixture("transcript.json"));
  ASSERT_TRUE(transcript.segments.has_value());
  ASSERT_EQ(transcript.segments->size(), 3u);
  const SpeakerTurn& second = transcript.segments->at(1);
  EXPECT_EQ(second.start, 3.5);
  EXPECT_EQ(second.end, 12.25);
  EXPECT_EQ(second.speaker, "2A");
  EXPECT_EQ(second.text, "네, 지난주 진행 상황부터 볼까요?");
  EXPECT_EQ(transcript.segments->at(2).end, 20.0);
  // JSON arrays compare in order, so this also fails if encoding changed the order of the turns.
  EXPECT_EQ(kvz::wire::encode(transcript), fixture("transcript.json"));
}

// The identity up to its hash part.
std::string identityWithoutHash(const SpeakerTurn& turn) {
  // The hash follows the last hyphen and must not contain one itself. Cutting at the last hyphen,
  // not an earlier one, matters because the times can bring their own: "2A--0.0-1e+16-" plus the
  // hash becomes "2A--0.0-1e+16".
  const std::string identity = turn.identity();
  return identity.substr(0, identity.rfind('-'));
}

TEST(SpeakerTurnIdentity, WritesTimesInShortestFormWithWholeNumbersAsPointZero) {
  struct Case {
    double start;
    double end;
    const char* expected;
  };
  // Times take the fewest digits that read back as the same double, so 0.1 stays "0.1" and a third
  // needs sixteen digits. Whole numbers get ".0", as in 1234570.0, but 1e16 is already in exponent
  // form and gets none. Negative zero keeps its sign, which gives the double hyphen.
  const Case cases[] = {
      {3, 12.25, "2A-3.0-12.25"},
      {0, 0.1, "2A-0.0-0.1"},
      {1234567.5, 1234570, "2A-1234567.5-1234570.0"},
      {-0.0, 1e16, "2A--0.0-1e+16"},
      {1.0 / 3.0, 2.0 / 3.0, "2A-0.3333333333333333-0.6666666666666666"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(identityWithoutHash(SpeakerTurn{c.start, c.end, "네", "2A"}), c.expected);
  }
}

TEST(SpeakerTurnIdentity, EqualTurnsShareTheirIdentityAndTextsTellTurnsApart) {
  const SpeakerTurn composed{3, 4, "한국", "1A"};
  // The same two syllables as jamo: U+1112 U+1161 U+11AB make 한, and U+1100 U+116E U+11A8 make 국.
  // Since the turns are equal, their hashes must agree too, so the hash cannot be taken over the
  // raw bytes.
  const SpeakerTurn decomposed{3, 4, "\u1112\u1161\u11AB\u1100\u116E\u11A8", "1A"};
  const SpeakerTurn otherText{3, 4, "한국어", "1A"};
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(composed.identity(), decomposed.identity());
  // A copy has the same identity, so it comes from the values and not from the object.
  EXPECT_EQ(composed.identity(), SpeakerTurn(composed).identity());
  EXPECT_NE(composed.identity(), otherText.identity());
  EXPECT_NE(composed, otherText);
}

TEST(NoteListWire, OneBadRowFailsTheWholeList) {
  const auto notes = kvz::wire::decode<std::vector<NoteSummary>>(fixture("notes.json"));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].identity(), "note_5KD");
  EXPECT_EQ(notes[0].mine, true);
  EXPECT_EQ(notes[0].updatedAt, 1767229200.0);
  EXPECT_EQ(notes[1].title, "1:1 — 온보딩 회고");
  // As with the minimal note, this tests presence: a mine that held false would fail.
  EXPECT_FALSE(notes[1].createdAt || notes[1].updatedAt || notes[1].workspaceId || notes[1].mine);

  // The list is the root and has no name, so its paths start with the bracket. The good first row
  // does not rescue the list.
  EXPECT_EQ(failingPath<std::vector<NoteSummary>>(R"([{"id":"a","title":"t"},{"id":"b"}])"), "[1].title");
  EXPECT_EQ(failingPath<std::vector<NoteSummary>>(R"([{"id":"a","title":"t","mine":"yes"}])"), "[0].mine");
  EXPECT_EQ(failingPath<std::vector<NoteSummary>>(R"({"id":"a","title":"t"})"), "");
  EXPECT_EQ(failingPath<std::vector<NoteSummary>>("[]"), kDecoded);
}

}  // namespace
