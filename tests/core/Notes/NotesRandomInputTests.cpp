// Random texts, valid and invalid UTF-8, through the line-oriented note rules: nothing crashes and
// the structural promises hold. Fixed seed, bounded loop.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NoteExport.h"
#include "KVZCore/Notes/SummaryText.h"
#include "KVZCore/Notes/SpeakerDisplay.h"
#include "KVZCore/Text/Text.h"

using kvz::ActionItem;
using kvz::SummaryLine;
using kvz::NoteDetail;
using kvz::Speaker;
using kvz::SpeakerTurn;

namespace {

// One seeded engine feeds each draw, so adding, removing or reordering a call changes what the
// later calls get. The standard leaves the distributions' algorithms open, so the same seed may
// give other texts with another standard library.
class RandomText {
 public:
  explicit RandomText(unsigned seed) : engine_(seed) {}

  // maxPieces counts pieces, not bytes, and the result may be empty. Pieces are joined without a
  // check, so broken ones can meet and become valid: "\xE3\x80" followed by "\x80" is U+3000.
  std::string next(std::size_t maxPieces) {
    static const std::vector<std::string> kPieces{
        "#",  "-",        "*",    " ",      "\t",     "\n",       "\r",     "\r\n",     "[x]",     "[ ]",
        "2",  "1A",       "가",   "e\u0301", "\u0301", "\u3000",   "\u2028", "\xFF",     "\xE3\x80", "\x80",
        "a",  "\U0001F600", "\u200D", "\uFE0F\u20E3", "- ", "- [x] ", "\xF0\x9F", "\xC0\xAF", "B",  "\u0085"};
    std::uniform_int_distribution<std::size_t> count(0, maxPieces);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::string out;
    for (std::size_t n = count(engine_); n > 0; --n) out += kPieces[pick(engine_)];
    return out;
  }

  // Gives 0 to limit - 1, so below(4) yields 0 to 3. limit must be at least 1, since 0 - 1 would
  // wrap to the largest size_t.
  std::size_t below(std::size_t limit) { return std::uniform_int_distribution<std::size_t>(0, limit - 1)(engine_); }

 private:
  std::mt19937 engine_;
};

std::size_t lineFeeds(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The visitor needs a std::string member named text in each alternative. Its explicit return type
// keeps the reference, which is valid only as long as the line lives.
const std::string& lineText(const SummaryLine& line) {
  return std::visit([](const auto& l) -> const std::string& { return l.text; }, line.value);
}

TEST(NotesRandomInput, SectionsNamesAndExportsKeepTheirPromises) {
  RandomText random(20261216);
  for (int round = 0; round < 1500; ++round) {
    const std::string body = random.next(24);
    const auto sections = kvz::SummaryText::sections(body);
    for (std::size_t i = 0; i < sections.size(); ++i) {
      EXPECT_EQ(sections[i].index, i);
      // A heading may stand without lines, but a section without a heading must have at least one.
      EXPECT_TRUE(sections[i].heading || !sections[i].lines.empty());
      for (const auto& line : sections[i].lines) {
        EXPECT_EQ(lineText(line).find('\n'), std::string::npos);
        EXPECT_FALSE(lineText(line).empty() && std::holds_alternative<SummaryLine::Text>(line.value));
      }
    }

    const std::string label = random.next(4);
    EXPECT_FALSE(kvz::SpeakerDisplay::name(label, std::vector<Speaker>{{random.next(2), random.next(4)}}).empty());
    (void)kvz::NoteExport::plainTextLine(random.next(8));

    NoteDetail note{.id = "n", .title = random.next(6)};
    note.summary = body;
    const std::size_t items = random.below(4);
    for (std::size_t i = 0; i < items; ++i) {
      note.actionItems.push_back(ActionItem{"a", random.next(6), random.below(2) == 0,
                                            static_cast<std::int64_t>(random.below(3)), random.next(3)});
    }
    note.speakers = std::vector<Speaker>{{random.next(3), random.next(4)}};
    std::vector<SpeakerTurn> turns;
    const std::size_t turnCount = random.below(4);
    for (std::size_t i = 0; i < turnCount; ++i) {
      turns.push_back(SpeakerTurn{static_cast<double>(random.below(7200)), 0, random.next(6), random.next(3)});
    }
    const std::string markdown = kvz::NoteExport::markdown(note, turns, std::nullopt);
    const std::string plain = kvz::NoteExport::plainText(note, turns, std::nullopt);

    // Only the summary body may add lines: every other field stays on its one line.
    const auto bodyText = kvz::SummaryText::body(note);
    // Starts with the title's line feed. A body adds two plus its inner feeds; items and turns add
    // two per block plus one for each entry. With the body "a\nb", two items and no turns that is
    // 1 + 3 + 4 = 8, the same for both exports.
    std::size_t expected = 1;
    // Trimmed first, because feeds at the ends of the body do not reach the export.
    if (bodyText) expected += 1 + lineFeeds(kvz::text::trimmed(*bodyText)) + 1;
    if (items > 0) expected += 2 + items;
    if (turnCount > 0) expected += 2 + turnCount;
    EXPECT_EQ(lineFeeds(markdown), expected) << testing::PrintToString(markdown);
    EXPECT_EQ(lineFeeds(plain), expected);
    // This one is an ASSERT because back() on an empty string is undefined, so the test has to
    // stop here.
    ASSERT_FALSE(markdown.empty());
    EXPECT_EQ(markdown.back(), '\n');
    EXPECT_EQ(plain.back(), '\n');
  }
}

}  // namespace
