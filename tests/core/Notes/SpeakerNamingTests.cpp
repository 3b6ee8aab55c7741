/*
 * Checks the rules for listing speaker labels, looking up and suggesting names, building and
 * applying a rename map, and deciding who may edit a note. Builders take a note by value and
 * return it changed, so a case can nest them and set only the fields it needs. The show overloads
 * turn each kind of result into text, which lets one table hold rules with different result types.
 * Two further tests cover non-ASCII labels and the JSON form of a rename map.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Wire/NoteDetail.h"
#include "KVZCore/Notes/SpeakerNaming.h"
#include "KVZCore/Wire/SpeakerTurn.h"

namespace naming = kvz::SpeakerNaming;
using kvz::ActionItem;
using kvz::NoteDetail;
using kvz::Speaker;
using kvz::SpeakerSample;
using kvz::SpeakerTurn;

namespace {

// Small builders so that each case shows only what it is about.
NoteDetail note() { return NoteDetail{.id = "n", .title = "t"}; }

// emplace makes the list present even when no labels are given, which differs from a note without
// samples.
NoteDetail withSamples(NoteDetail n, std::vector<std::string> labels) {
  n.speakerSamples.emplace();
  for (auto& label : labels) n.speakerSamples->push_back(SpeakerSample{std::move(label), "sample", std::nullopt});
  return n;
}

NoteDetail withSpeakers(NoteDetail n, std::vector<Speaker> speakers) {
  n.speakers = std::move(speakers);
  return n;
}

// Appends to the items already there, unlike the other builders, which replace their field. An
// owner of nullopt makes an item without an owner.
NoteDetail withOwners(NoteDetail n, std::vector<std::optional<std::string>> owners) {
  for (auto& owner : owners) n.actionItems.push_back(ActionItem{"a", "do", false, 0, std::move(owner)});
  return n;
}

NoteDetail withSuggestions(NoteDetail n, std::vector<std::string> suggestions) {
  n.nameSuggestions = std::move(suggestions);
  return n;
}

// A canEdit of nullopt means the server gave no verdict; the owner id then decides by exact
// comparison, and an empty owner matches nobody. A verdict that is present decides alone.
NoteDetail withEditing(NoteDetail n, std::optional<bool> canEdit, std::optional<std::string> owner) {
  n.canEdit = canEdit;
  n.ownerUserId = std::move(owner);
  return n;
}

// Times and text are the same for each turn, since only the labels matter to these rules.
std::vector<SpeakerTurn> turns(std::vector<std::string> speakers) {
  std::vector<SpeakerTurn> out;
  for (auto& speaker : speakers) out.push_back(SpeakerTurn{0, 1, "text", std::move(speaker)});
  return out;
}

// Results rendered as text so that every rule fits one table.
std::string show(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& item : list) out += (out.empty() ? "" : ",") + ("[" + item + "]");
  return out;
}
// The brackets keep an empty name, "[]", apart from a missing one, "none", and make leading and
// trailing blanks visible.
std::string show(const std::optional<std::string>& name) { return name ? "[" + *name + "]" : "none"; }
// Pairs appear in the map's own iteration order, so an expected text fixes that order as well.
std::string show(const naming::NameMap& names) {
  std::string out;
  for (const auto& [label, name] : names) out += (out.empty() ? "" : ",") + ("[" + label + "]=[" + name + "]");
  return out;
}
// The "list:" prefix separates a present but empty list from a missing one.
std::string show(const std::optional<std::vector<Speaker>>& speakers) {
  if (!speakers) return "none";
  std::string out = "list:";
  for (const auto& s : *speakers) out += "[" + s.label + "]=[" + s.displayName + "]";
  return out;
}
// A string literal passed to show would land here, because pointer to bool is a standard
// conversion and beats the one to std::string. Pass a std::string instead.
std::string show(bool value) { return value ? "true" : "false"; }

// actual is a function so that the rule runs inside the loop, with its trace already set, and not
// while the table is being built.
struct Case {
  const char* rule;
  std::function<std::string()> actual;
  std::string expected;
};

TEST(SpeakerNaming, FollowsItsRules) {
  // Labels are collected from samples, speakers, turns and action-item owners. Samples keep their
  // order, and the rest is sorted by the raw label but shown trimmed: " 2A" comes before "1A"
  // because a space sorts below '1', yet it appears as "[2A]".
  const Case cases[] = {
      {"samples first in their order, each label once, then the rest sorted",
       [] { return show(naming::labels(withSpeakers(withSamples(note(), {"2B", "2A", "2B"}), {{"1A", "Kim"}, {"2A", ""}}), {})); },
       "[2B],[2A],[1A]"},
      {"without samples, turns and action-item owners are sorted together",
       [] { return show(naming::labels(withOwners(note(), {"2A"}), turns({"2B", "1A"}))); },
       "[1A],[2A],[2B]"},
      {"a blank-led turn label adds nothing when a sample took it",
       [] { return show(naming::labels(withSamples(note(), {"2A"}), turns({"1A", " 2A"}))); },
       "[2A],[1A]"},
      {"a blank-led turn label is placed by its untrimmed form",
       [] { return show(naming::labels(note(), turns({"1A", " 2A"}))); },
       "[2A],[1A]"},
      {"blank sample and speaker labels and owner-less items add nothing",
       [] {
         // Covers three kinds of blank, a space, a tab and U+3000, one in each source. Only the
         // sample "1A" is left.
         return show(naming::labels(withOwners(withSpeakers(withSamples(note(), {" ", "1A"}), {{"\t", "Kim"}}),
                                               {std::nullopt}),
                                    turns({"\u3000"})));
       },
       "[1A]"},
      {"the first entry of a label decides even when its name is blank",
       [] { return show(naming::displayName(withSpeakers(note(), {{"2A", "  "}, {"2A", "Lee"}}), "2A")); },
       "none"},
      {"labels are looked up untrimmed",
       [] { return show(naming::displayName(withSpeakers(note(), {{"2A ", "Lee"}}), "2A")); },
       "none"},
      {"a name is shown trimmed",
       [] { return show(naming::displayName(withSpeakers(note(), {{"2A", " Lee Min\n"}}), "2A")); },
       "[Lee Min]"},
      {"suggestions drop names the speakers have, repeats by case, and blanks, and are trimmed",
       [] {
         // "KIM minji" matches "Kim Min Ji" because the comparison ignores case and inner spaces.
         // " Park " comes first and is shown trimmed, so "park" is dropped as its repeat.
         return show(naming::nameSuggestions(withSuggestions(withSpeakers(note(), {{"1A", "Kim Min Ji"}, {"2A", " "}}),
                                                             {"KIM minji", " Park ", "park", "\n", "Lee"})));
       },
       "[Park],[Lee]"},
      {"renaming on a note without speakers gives the one renamed label",
       [] { return show(naming::renameMap(note(), "2A", "  Lee  ")); },
       "[2A]=[Lee]"},
      {"renaming keeps the first of two entries of a label, names untrimmed",
       [] { return show(naming::renameMap(withSpeakers(note(), {{"2A", " Kim "}, {"2A", "Park"}}), "1A", "Lee")); },
       "[1A]=[Lee],[2A]=[ Kim ]"},
      {"renaming a label with two entries replaces both",
       [] { return show(naming::renameMap(withSpeakers(note(), {{"2A", "Kim"}, {"2A", "Park"}}), "2A", "Lee")); },
       "[2A]=[Lee]"},
      {"applying names leaves out blank names and sorts by label",
       [] {
         // " Choi" keeps its leading space: applying drops blank names but does not trim the
         // others, whereas renameMap trims the new name.
         return show(naming::applyingNames(note(), {{"3B", " Choi"}, {"2A", " "}, {"1A", "Kim"}}).speakers);
       },
       "list:[1A]=[Kim][3B]=[ Choi]"},
      {"applying an empty map gives an empty list, not none",
       [] { return show(naming::applyingNames(withSpeakers(note(), {{"1A", "Kim"}}), {}).speakers); },
       "list:"},
      {"no verdict and an empty owner: false even for an empty user id",
       [] { return show(naming::canEdit(withEditing(note(), std::nullopt, ""), std::string())); },
       "false"},
      {"no verdict: the owner may edit",
       [] { return show(naming::canEdit(withEditing(note(), std::nullopt, "u1"), std::string("u1"))); },
       "true"},
      {"no verdict: owner ids are not trimmed",
       [] { return show(naming::canEdit(withEditing(note(), std::nullopt, "u1"), std::string("u1 "))); },
       "false"},
      {"no verdict and nobody signed in",
       [] { return show(naming::canEdit(withEditing(note(), std::nullopt, "u1"), std::nullopt)); },
       "false"},
      {"the server's false wins over a matching owner",
       [] { return show(naming::canEdit(withEditing(note(), false, "u1"), std::string("u1"))); },
       "false"},
      {"the server's true wins without an owner",
       [] { return show(naming::canEdit(withEditing(note(), true, std::nullopt), std::nullopt)); },
       "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(c.actual(), c.expected);
  }
}

// Non-ASCII labels sort by the code points of their composed form and match across spellings.
TEST(SpeakerNaming, OrdersAndMatchesNonAsciiLabelsByTheirComposedForm) {
  const std::string elodieDecomposed = "E\u0301lodie";  // starts with "E", yet composes to U+00C9
  const std::string speakerTwoDecomposed = "\u1112\u116A\u110C\u1161 2";  // 화자 2
  const NoteDetail n = withSpeakers(withSamples(note(), {"화자 2"}), {{elodieDecomposed, "x"}, {"Zoë", "y"}});
  // Two of the turn labels are other spellings of labels already taken, so they add nothing.
  // Behind the sample, the rest sorts by its first composed character: Z is U+005A, É is U+00C9
  // and 화 is U+D654. Sorted as spelled, the decomposed label would start with "E" and come before
  // "Zoë". The listed label keeps the spelling it arrived with.
  const auto listed = naming::labels(n, turns({"화자 1", speakerTwoDecomposed, "Zoe\u0308"}));
  EXPECT_EQ(show(listed), "[화자 2],[Zoë],[" + elodieDecomposed + "],[화자 1]");

  EXPECT_EQ(naming::displayName(n, "Élodie"), "x");
  // The normalized form is a key for comparing, not for showing: inner spaces and the no-break
  // space vanish, and É is lowered like an ASCII letter.
  EXPECT_EQ(naming::normalizedName(" Élodie  Dupont\u00A0"), "élodiedupont");
  EXPECT_EQ(show(naming::applyingNames(note(), {{"화자 1", "김"}, {"Zoë", "Z"}, {elodieDecomposed, "É"}}).speakers),
            "list:[Zoë]=[Z][" + elodieDecomposed + "]=[É][화자 1]=[김]");
}

TEST(SpeakerNaming, RenameMapEncodesAsTheRequestObject) {
  // The map holds the unchanged "1A" next to the renamed label, so the request carries the full
  // set of names and not just the difference.
  const auto names = naming::renameMap(withSpeakers(note(), {{"1A", "Kim"}}), "2A", " 이수진 ");
  EXPECT_EQ(kvz::Json(names), kvz::Json::parse(R"({"1A":"Kim","2A":"이수진"})"));
}

}  // namespace
