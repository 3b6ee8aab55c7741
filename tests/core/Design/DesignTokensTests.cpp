/*
 * Verifies the colour and type tokens together with the arithmetic that judges them. The Contrast
 * tests fix luminance, contrast ratio and blending on known inputs, and the audits then apply
 * those formulas to lists of text pairs, size states and type roles. Several checks pin list
 * lengths and positions, so adding or reordering an audit entry means updating the numbers here.
 * Light and dark values are looked up through one flag, true for dark.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "KVZCore/Design/Contrast.h"
#include "KVZCore/Design/DesignTokens.h"
#include "KVZCore/Design/ScaleContrastAudit.h"
#include "KVZCore/Design/TextContrastAudit.h"
#include "KVZCore/Design/TypeAudit.h"

namespace tokens = kvz::DesignTokens;
namespace contrast = kvz::Contrast;

namespace {

TEST(DesignTokens, PairsPickTheirAppearance) {
  const struct {
    kvz::ColorPair pair;
    bool dark;
    kvz::PackedRgb expected;
  } cases[] = {
      {tokens::primaryBlock, false, 0x121211}, {tokens::primaryBlock, true, 0xC6C1B4},
      {tokens::onSignal, false, 0x121211},     {tokens::onSignal, true, 0x121211},
      {tokens::surface, false, 0xFFFFFF},      {tokens::surface, true, 0x1C1B19},
      {tokens::card, false, 0xEFECE5},         {tokens::card, true, 0x24221F},
      {tokens::popoverBackground, false, 0xF6F4EF}, {tokens::popoverBackground, true, 0x1F1E1C},
  };
  for (const auto& c : cases) {
    // Prints the expected colour in hex so that a failure can be matched to its table row.
    SCOPED_TRACE(testing::Message() << std::hex << c.expected);
    EXPECT_EQ(c.pair.value(c.dark), c.expected);
  }
  EXPECT_EQ(tokens::ink, (kvz::ColorPair{0x121211, 0xF2EFE8}));
  EXPECT_NE(tokens::ink, tokens::paper);
}

TEST(Contrast, LuminanceAndContrastFollowWcag) {
  EXPECT_DOUBLE_EQ(contrast::relativeLuminance(0x000000), 0);
  EXPECT_DOUBLE_EQ(contrast::relativeLuminance(0xFFFFFF), 1);
  // 0x0A0A0A sits just below the 0.04045 threshold (10 / 255 = 0.0392): the linear branch.
  EXPECT_NEAR(contrast::relativeLuminance(0x0A0A0A), (10.0 / 255) / 12.92, 1e-12);
  // 11 / 255 = 0.0431 lies above the threshold, so this neighbouring grey takes the power branch.
  EXPECT_NEAR(contrast::relativeLuminance(0x0B0B0B), std::pow((11.0 / 255 + 0.055) / 1.055, 2.4), 1e-12);
  // The ratio is (lighter + 0.05) / (darker + 0.05), here 1.05 / 0.05 = 21, and swapping the
  // arguments must not change it.
  EXPECT_DOUBLE_EQ(contrast::contrastRatio(0x000000, 0xFFFFFF), 21);
  EXPECT_DOUBLE_EQ(contrast::contrastRatio(0xFFFFFF, 0x000000), 21);
  EXPECT_DOUBLE_EQ(contrast::contrastRatio(0x9A5B00, 0x9A5B00), 1);
}

// Alpha outside 0 to 1 is clamped, infinities included, and NaN yields the bottom colour. NaN
// needs its own care because comparisons with it are false, so an ordinary clamp could let it
// through.
TEST(Contrast, BlendClampsItsAlpha) {
  const kvz::PackedRgb top = 0xFF8000;
  const kvz::PackedRgb bottom = 0x0080FF;
  const struct {
    double alpha;
    kvz::PackedRgb expected;
  } cases[] = {
      {0, bottom},
      {1, top},
      {1.5, top},
      {-0.2, bottom},
      {std::numeric_limits<double>::quiet_NaN(), bottom},
      {std::numeric_limits<double>::infinity(), top},
      {-std::numeric_limits<double>::infinity(), bottom},
      // 255 x 0.5 = 127.5 rounds away from zero to 128 in both directions.
      {0.5, 0x808080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    EXPECT_EQ(contrast::blend(top, bottom, c.alpha), c.expected);
  }
}

// Each channel is top x alpha + bottom x (1 - alpha), then rounded. For light red that is 154 x
// 0.1 + 246 x 0.9 = 236.8, which becomes 237, or 0xED.
TEST(Contrast, AmberWashesPerAppearance) {
  // Light, amber 0x9A5B00 over 0xF6F4EF: at 0.1 the channels are 236.8, 228.7, 215.1; at 0.12
  // 234.96, 225.64, 210.32. Dark, 0xF0B24A over 0x1F1E1C at 0.1: 51.9, 44.8, 32.6.
  EXPECT_EQ(contrast::blend(tokens::amber.light, tokens::popoverBackground.light, tokens::washAlpha), 0xEDE5D7u);
  EXPECT_EQ(contrast::blend(tokens::amber.light, tokens::popoverBackground.light, tokens::strongWashAlpha),
            0xEBE2D2u);
  EXPECT_EQ(contrast::blend(tokens::amber.dark, tokens::popoverBackground.dark, tokens::washAlpha), 0x342D21u);
}

TEST(TextContrastAudit, EveryPairIsReadableAndSignalTextOnCardIsTheLowest) {
  // Starts above 21, the highest possible ratio, so the first pair replaces it. The dark flag
  // starts as true for a similar reason: the final check for false can pass only if the loop set
  // it.
  double lowest = 100;
  std::string lowestPlace;
  bool lowestDark = true;
  for (const bool dark : {false, true}) {
    const auto primary = kvz::TextContrastAudit::primaryPairs(dark);
    const auto secondary = kvz::TextContrastAudit::secondaryPairs(dark);
    EXPECT_EQ(primary.size(), 13u);
    EXPECT_EQ(secondary.size(), 12u);
    for (const auto* list : {&primary, &secondary}) {
      for (const auto& pair : *list) {
        SCOPED_TRACE(pair.place + (dark ? " dark" : " light"));
        EXPECT_GE(pair.ratio(), kvz::TextContrastAudit::minimumTextRatio);
        // The strict comparison keeps the first of several equal pairs, which matters because the
        // place name is checked afterwards.
        if (pair.ratio() < lowest) {
          lowest = pair.ratio();
          lowestPlace = pair.place;
          lowestDark = dark;
        }
      }
    }
  }
  EXPECT_EQ(lowestPlace, "대화 내용 상대 이름 (card 차례)");
  EXPECT_FALSE(lowestDark);
  EXPECT_NEAR(lowest, 4.650, 0.005);
  // Relies on the fourth primary pair being the one drawn on the stronger amber wash.
  EXPECT_EQ(kvz::TextContrastAudit::primaryPairs(false)[3].background,
            contrast::blend(tokens::amber.light, tokens::popoverBackground.light, 0.12));
}

TEST(ScaleContrastAudit, StatesMeetTheBoundsAndIdleMenuIsTightest) {
  const auto& states = kvz::ScaleContrastAudit::states();
  ASSERT_EQ(states.size(), 4u);
  for (const auto& state : states) {
    SCOPED_TRACE(state.place);
    EXPECT_GE(state.ratio(), kvz::ScaleContrastAudit::minimumRatio);
    EXPECT_GE(state.gap(), kvz::ScaleContrastAudit::minimumGap);
  }
  // Position 1 is checked by name on the next line, so a reordering fails there and not with
  // puzzling numbers.
  const auto& idle = states[1];
  EXPECT_EQ(idle.place, "메뉴, 대기 중 (녹음 시작 블록이 하나 크게)");
  // The display size 27 against the other size 14.08 gives a ratio of 1.918 and a gap of 27 -
  // 14.08 = 12.92.
  EXPECT_DOUBLE_EQ(idle.ratio(), 27 / 14.08);
  EXPECT_NEAR(idle.ratio(), 1.918, 0.0005);
  EXPECT_NEAR(idle.gap(), 12.92, 1e-9);
  for (const auto& state : states) EXPECT_GE(state.ratio(), idle.ratio());
}

// Sizes from 26 upwards count as display. Ratio and gap are both 0 when either group is empty.
// With another size of 0 the ratio is 0, which avoids a division by zero, while the gap is still
// 30 - 0 = 30.
TEST(ScaleContrastAudit, DisplaySizeEdges) {
  using State = kvz::ScaleContrastAudit::State;
  const struct {
    State state;
    std::vector<double> display;
    double ratio;
    double gap;
  } cases[] = {
      {{"26 counts as display", {26, 13}}, {26}, 2, 13},
      {{"no display size", {25.9, 13}}, {}, 0, 0},
      {{"display only", {30, 27}}, {30, 27}, 0, 0},
      {{"other size not above 0", {30, 0}}, {30}, 0, 30},
      {{"empty", {}}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.place);
    EXPECT_EQ(c.state.displaySizes(), c.display);
    EXPECT_DOUBLE_EQ(c.state.ratio(), c.ratio);
    EXPECT_DOUBLE_EQ(c.state.gap(), c.gap);
  }
}

// The flag selects the minimum: 13 for body roles and 11 for the rest, with the limit itself
// passing.
TEST(TypeAudit, RolesPassTheirMinimum) {
  using Role = kvz::TypeAudit::Role;
  EXPECT_TRUE((Role{"body 13", 13, true}).passes());
  EXPECT_FALSE((Role{"body 12.9", 12.9, true}).passes());
  EXPECT_TRUE((Role{"secondary 11", 11, false}).passes());
  EXPECT_FALSE((Role{"secondary 10.9", 10.9, false}).passes());
  const auto& roles = kvz::TypeAudit::roles();
  // Must be fatal, since roles[14] is read below.
  ASSERT_EQ(roles.size(), 26u);
  for (const auto& role : roles) {
    SCOPED_TRACE(role.place);
    EXPECT_TRUE(role.passes());
  }
  EXPECT_EQ(roles[14], (Role{"팝오버 머리글 워드마크", 14.08, true}));
}

}  // namespace
