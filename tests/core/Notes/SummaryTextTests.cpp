/*
 * Checks the two steps from a note to its summary: body picks one markdown text, and sections
 * splits such a text into numbered sections of bullets and plain lines. Expected values are whole
 * sections, so index, heading, line kind and text are compared together. A missing heading marks
 * lines that come before the first heading, while an empty one comes from hashes with no text
 * behind them.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/SummaryText.h"

using kvz::SummaryLine;
using kvz::SummarySection;
using kvz::NoteDetail;
namespace summary = kvz::SummaryText;

namespace {

// A bullet and a plain line with the same text are different values, so a comparison also checks
// how a line was classified.
SummaryLine bullet(std::string text) { return {SummaryLine::Bullet{std::move(text)}}; }
SummaryLine line(std::string text) { return {SummaryLine::Text{std::move(text)}}; }

// Without presets the field keeps its default and is not set to an empty list.
NoteDetail noteWith(std::optional<std::string> summaryText, std::vector<NoteDetail::Preset> presets = {}) {
  NoteDetail note{.id = "n", .title = "t"};
  note.summary = std::move(summaryText);
  if (!presets.empty()) note.presets = std::move(presets);
  return note;
}

NoteDetail::Preset preset(std::string type, std::optional<std::string> markdown) {
  return NoteDetail::Preset{std::move(type), true, std::move(markdown)};
}

TEST(SummaryTextBody, PrefersTheSummaryThenTheFirstBasicPreset) {
  struct Case {
    const char* name;
    NoteDetail note;
    std::optional<std::string> expected;
  };
  // The search ends at the first preset whose type is exactly "basic". If that one is blank or has
  // no markdown, the result is nullopt even when a second one is filled. Blankness is tested on
  // the trimmed text, but the text returned is untrimmed, as " ## 요약 \n" shows.
  const Case cases[] = {
      {"summary as received", noteWith(" ## 요약 \n"), " ## 요약 \n"},
      {"blank summary falls back to basic", noteWith(" \n\u3000", {preset("custom", "x"), preset("basic", "- a")}),
       "- a"},
      {"missing summary falls back", noteWith(std::nullopt, {preset("basic", "b")}), "b"},
      {"first basic blank, second filled", noteWith(std::nullopt, {preset("basic", "  "), preset("basic", "b")}),
       std::nullopt},
      {"first basic without markdown", noteWith(std::nullopt, {preset("basic", std::nullopt), preset("basic", "b")}),
       std::nullopt},
      {"type must match exactly", noteWith(std::nullopt, {preset("Basic", "b")}), std::nullopt},
      {"nothing", noteWith(std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary::body(c.note), c.expected);
  }
}

TEST(SummaryTextSections, SplitsTheSixLineExample) {
  // "첫 줄" comes before a heading and forms section 0 without one. "# A" opens section 1, the empty
  // line is dropped, and both "-" and "*" give bullets. "#B" opens section 2 without needing a
  // space and stays without lines.
  const auto sections = summary::sections("첫 줄\n# A\n\n- 하나\n* 둘\n#B");
  const std::vector<SummarySection> expected{
      {0, std::nullopt, {line("첫 줄")}},
      {1, "A", {bullet("하나"), bullet("둘")}},
      {2, "B", {}},
  };
  EXPECT_EQ(sections, expected);
  // Stops the test on a wrong size, since the indexing below would otherwise read past the end.
  ASSERT_EQ(sections.size(), 3u);
  // The id is the index, a dash and the heading, so a missing heading leaves "0-". The index keeps
  // sections with equal headings apart.
  EXPECT_EQ(sections[0].id(), "0-");
  EXPECT_EQ(sections[1].id(), "1-A");
  EXPECT_EQ(sections[2].id(), "2-B");
}

TEST(SummaryTextSections, HeadingsWithoutLinesAndEmptyInput) {
  // The number of hashes is not kept: "#" and "##" open sections of the same kind.
  EXPECT_EQ(summary::sections("# A\n## B"),
            (std::vector<SummarySection>{{0, "A", {}}, {1, "B", {}}}));
  EXPECT_EQ(summary::sections("###\n#\t 결정 사항 \t"),
            (std::vector<SummarySection>{{0, "", {}}, {1, "결정 사항", {}}}));
  EXPECT_TRUE(summary::sections(std::nullopt).empty());
  EXPECT_TRUE(summary::sections("").empty());
  EXPECT_TRUE(summary::sections(" \n\t\r\n\u3000").empty());
}

TEST(SummaryTextSections, LineEnds) {
  EXPECT_EQ(summary::sections("a\r\n# B\r\n- c\r\n"), summary::sections("a\n# B\n- c\n"));
  // Only a CR right before an LF ends a line.
  EXPECT_EQ(summary::sections("a\rb\n- c"),
            (std::vector<SummarySection>{{0, std::nullopt, {line("a\rb"), bullet("c")}}}));
  // The second CR belongs to the line end, while the first one stays in the text, because a plain
  // line is not trimmed at its end.
  EXPECT_EQ(summary::sections("a\r\r\nb"),
            (std::vector<SummarySection>{{0, std::nullopt, {line("a\r"), line("b")}}}));
  // Other line separators are no line ends here.
  EXPECT_EQ(summary::sections("a\u2028- b"), (std::vector<SummarySection>{{0, std::nullopt, {line("a\u2028- b")}}}));
}

TEST(SummaryTextSections, MarkersAreWholeCharactersAtTheLineStart) {
  struct Case {
    const char* name;
    std::string text;
    SummarySection expected;
  };
  const Case cases[] = {
      {"dash alone", "-", {0, std::nullopt, {line("-")}}},
      {"dash and tab", "-\t항목", {0, std::nullopt, {line("-\t항목")}}},
      {"dash, spaces, text, spaces", "-   항목  ", {0, std::nullopt, {bullet("항목")}}},
      {"indented bullet", "  - x", {0, std::nullopt, {bullet("x")}}},
      {"ideographic space indent", "\u3000* x", {0, std::nullopt, {bullet("x")}}},
      {"numbered", "1. x", {0, std::nullopt, {line("1. x")}}},
      {"dash without space", "-항목", {0, std::nullopt, {line("-항목")}}},
      {"bold", "**굵게**", {0, std::nullopt, {line("**굵게**")}}},
      {"quote", "> 인용", {0, std::nullopt, {line("> 인용")}}},
      {"dash and ideographic space", "-\u3000x", {0, std::nullopt, {line("-\u3000x")}}},
      {"three hashes", "###", {0, "", {}}},
      {"hash glued to text", "#요약", {0, "요약", {}}},
      {"hashes inside heading stay", "## C# 회의", {0, "C# 회의", {}}},
      {"dash space before a combining mark", "- \u0301x", {0, std::nullopt, {line("- \u0301x")}}},
      {"hash with a combining mark", "#\u0301 x", {0, std::nullopt, {line("#\u0301 x")}}},
      {"keycap hash", "#\uFE0F\u20E3 x", {0, std::nullopt, {line("#\uFE0F\u20E3 x")}}},
      {"second hash with a combining mark", "##\u0301 x", {0, "#\u0301 x", {}}},
      {"bullet text keeps its own marks", "- \u3000 x \u0301", {0, std::nullopt, {bullet("x \u0301")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing with a one-element vector also proves that the text made no second section.
    EXPECT_EQ(summary::sections(c.text), std::vector<SummarySection>{c.expected});
  }
}

}  // namespace
