/*
 * Checks the design-system widgets by their pixels, metrics and accessibility texts. The pixel
 * tests go through picture, which draws 2 pixels per point, so positions in points are doubled
 * before at reads them. Colours follow the shared WelmAppearance, and tests that turn it dark or
 * reduce motion hold an AppearanceReset to put it back for the next one. Repainting and animation
 * are tested on shown widgets with the event loop running, because neither moves on without it.
 */
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "Design/WelmAppearance.h"
#include "Design/WelmButton.h"
#include "Design/WelmCard.h"
#include "Design/WelmFont.h"
#include "Design/WelmLevelMeter.h"
#include "Design/WelmLiveDot.h"
#include "Design/WelmMark.h"
#include "Design/WelmPrimaryButtonStyle.h"
#include "Design/WelmSecondaryButtonStyle.h"
#include "Design/WelmStatusRow.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"
#include "Design/WelmWordmark.h"
#include "DesignProof.h"
#include "LogCapture.h"

namespace welm {
namespace {

using test::AppearanceReset;
using test::near;
using test::picture;
using test::writeProof;

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(WelmColor, ResolvesPerAppearanceAtPaintTime) {
  AppearanceReset reset;
  EXPECT_EQ(WelmColor::primaryBlock().resolve(true), QColor(0xC6, 0xC1, 0xB4));
  EXPECT_EQ(WelmColor::primaryBlock().resolve(false), QColor(0x12, 0x12, 0x11));
  EXPECT_EQ(WelmColor::onSignal().resolve(true), WelmColor::onSignal().resolve(false));
  // One colour object is resolved under both appearances below, which shows that it holds the pair
  // and picks a side only when asked.
  const WelmColor card = WelmColor::card();
  WelmAppearance::instance().setDark(true);
  EXPECT_EQ(card.resolve(), QColor(0x24, 0x22, 0x1F));
  WelmAppearance::instance().setDark(false);
  EXPECT_EQ(card.resolve(), QColor(0xEF, 0xEC, 0xE5));
  // The tolerance leaves room for alpha kept in steps of 1/255: 0.22 becomes 56/255, about 0.2196.
  EXPECT_NEAR(WelmColor::amber().opacity(0.22).resolve().alphaF(), 0.22, 0.003);
}

TEST(WelmCard, FillAndInsideBorderAreCardAndLineInBothAppearances) {
  AppearanceReset reset;
  for (const bool dark : {false, true}) {
    WelmCard card;
    card.contentLayout()->addWidget(new WelmText(QStringLiteral("카드 내용"), WelmFont::body(), WelmColor::ink()));
    card.setFixedWidth(200);
    const QImage image = picture(card, dark);
    writeProof(image, QStringLiteral("card"), dark);
    // Stops here on a wrong size, since the probes below rely on 200 points being 400 pixels.
    ASSERT_EQ(image.width(), 400);
    const int midX = image.width() / 2;
    // The 1-point border takes the outermost two pixels; the outer size does not grow by it.
    EXPECT_EQ(at(image, midX, 0), WelmColor::line().resolve(dark));
    EXPECT_EQ(at(image, midX, 1), WelmColor::line().resolve(dark));
    EXPECT_EQ(at(image, 0, image.height() / 2), WelmColor::line().resolve(dark));
    // Rows 0 and 1 are border, so row 2 is the first of the fill.
    EXPECT_EQ(at(image, midX, 2), WelmColor::card().resolve(dark));
    // Likewise from below: the last two rows are border, and height - 3 is the last row of the
    // fill.
    EXPECT_EQ(at(image, midX, image.height() - 3), WelmColor::card().resolve(dark));
    EXPECT_EQ(at(image, midX, image.height() - 1), WelmColor::line().resolve(dark));
    // Outside the rounded corner the canvas shows.
    EXPECT_EQ(at(image, 0, 0), test::canvas(dark));

    WelmCard tinted(WelmColor::amber().opacity(0.12));
    tinted.setFixedSize(100, 40);
    const QImage wash = picture(tinted, dark);
    // The middle of the 200 by 80 pixel picture. Compared with a tolerance because painting and
    // the token blend may round differently.
    EXPECT_TRUE(near(at(wash, 100, 40), test::over(WelmColor::amber(), 0.12, dark)));
  }
}

TEST(WelmPrimaryButtonStyle, DisabledDimsOnlyTheBackground) {
  AppearanceReset reset;
  for (const bool dark : {false, true}) {
    WelmButton button({QStringLiteral("녹음 시작")}, std::make_shared<WelmPrimaryButtonStyle>(false, false));
    button.setFixedWidth(240);
    button.setEnabled(false);
    // Two probes follow. The first reads the background 30 points from the left edge. The second
    // counts label pixels in nearly pure paper: if the whole button were dimmed instead of its
    // background, the label would blend with what lies behind it and few such pixels would be
    // left.
    const QImage image = picture(button, dark);
    writeProof(image, QStringLiteral("primary-disabled"), dark);
    // Away from the label: ink at 0.4 over the canvas.
    EXPECT_TRUE(near(at(image, 60, image.height() / 2), test::over(WelmColor::ink(), 0.4, dark)))
        << at(image, 60, image.height() / 2).name().toStdString();
    // The label keeps its full colour.
    EXPECT_GT(test::count(image, WelmColor::paper().resolve(dark), 8), 20);
  }
}

TEST(WelmPrimaryButtonStyle, RecordingDisplayUsesSignalAndTheDisplayMetrics) {
  // Recording decides the colours even when display is set too, while padding, corner and font
  // take the larger display values.
  const WelmPrimaryButtonStyle both(true, true);
  EXPECT_EQ(both.fill(), WelmColor::signal());
  EXPECT_EQ(both.labelColour(), WelmColor::onSignal());
  EXPECT_EQ(both.verticalPadding(), 12);
  EXPECT_EQ(both.cornerRadius(), 16);
  EXPECT_EQ(both.font().pixelSize(), 27);
  EXPECT_NEAR(both.font().letterSpacing(), -0.8, 1.0 / 64);  // Qt keeps spacing in 1/64 pixels
  const WelmPrimaryButtonStyle display(false, true);
  EXPECT_EQ(display.fill(), WelmColor::primaryBlock());
  EXPECT_EQ(display.labelColour(), WelmColor::onPrimary());
  const WelmPrimaryButtonStyle plain(false, false);
  EXPECT_EQ(plain.fill(), WelmColor::ink());
  EXPECT_EQ(plain.labelColour(), WelmColor::paper());
  EXPECT_EQ(plain.verticalPadding(), 8);
  EXPECT_DOUBLE_EQ(WelmPrimaryButtonStyle::backgroundOpacity(true, true), 0.82);
  EXPECT_DOUBLE_EQ(WelmSecondaryButtonStyle::backgroundOpacity(false, false), 0.5);
  EXPECT_DOUBLE_EQ(WelmSecondaryButtonStyle::borderOpacity(true), 1.0);
}

TEST(WelmLevelMeter, ValueTable) {
  const double bar = 200;
  // The fill is value * 200, so 0.42 gives 84, but it stays between 2 and the full bar: 1.5 gives
  // 200, and -1 or NaN count as 0 and give 2. Percentages are cut, not rounded, so 0.999 reads as
  // 99. Silence changes only the spoken text, not the width.
  const struct {
    float value;
    bool silent;
    double width;
    const char* accessibility;
  } cases[] = {
      {0.0f, false, 2, "0퍼센트"},
      {1.5f, false, 200, "100퍼센트"},
      {0.999f, false, 199.8, "99퍼센트"},
      {0.42f, false, 84, "42퍼센트"},
      {std::numeric_limits<float>::quiet_NaN(), false, 2, "0퍼센트"},
      {-1.0f, false, 2, "0퍼센트"},
      {0.42f, true, 84, "소리 없음"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The tolerance is needed because a float such as 0.42f isn't exactly 0.42.
    EXPECT_NEAR(WelmLevelMeter::fillWidth(c.value, bar), c.width, 1e-3);
    EXPECT_EQ(WelmLevelMeter::accessibilityValue(c.value, c.silent), QString::fromUtf8(c.accessibility));
  }
}

TEST(WelmLevelMeter, SilentTrackIsAmberAtPoint22AndTheFirstValueDrawsAtOnce) {
  AppearanceReset reset;
  for (const bool dark : {false, true}) {
    // Rendered straight after construction, so a level that grew into place by animation would not
    // have reached its width yet.
    WelmLevelMeter meter(QStringLiteral("상대"), 0.5f, WelmColor::signal(), true);
    meter.setFixedWidth(232);
    const QImage image = picture(meter, dark);
    writeProof(image, QStringLiteral("meter-silent"), dark);
    const QRectF bar = meter.barRect();
    // barRect is in points. The first probe lies 20 points before the bar's right end, in the
    // unfilled half at level 0.5; the second lies 40 points after its left end, inside the fill.
    const int y = static_cast<int>(bar.center().y() * 2);
    // Past the level: the track; before it: the tint, at once.
    EXPECT_TRUE(near(at(image, static_cast<int>((bar.right() - 20) * 2), y), test::over(WelmColor::amber(), 0.22, dark)))
        << at(image, static_cast<int>((bar.right() - 20) * 2), y).name().toStdString();
    EXPECT_EQ(at(image, static_cast<int>((bar.left() + 40) * 2), y), WelmColor::signal().resolve(dark));
    EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("소리 없음"));
  }
}

TEST(WelmStatusRow, TextsArePlainAndTheButtonNeedsLabelAndAction) {
  AppearanceReset reset;
  // Has a button label but no action, and no detail, so both the button and the detail must be
  // hidden.
  WelmStatusRow row({QStringLiteral("info.circle"), WelmColor::inkSecondary(), QStringLiteral("<b>x</b>"),
                     std::nullopt, QStringLiteral("닫기"), {}});
  EXPECT_EQ(row.titleText()->text(), QStringLiteral("<b>x</b>"));
  EXPECT_TRUE(row.actionButton()->isHidden());
  EXPECT_TRUE(row.detailText()->isHidden());
  row.setFixedWidth(280);
  const QImage image = picture(row, false);
  writeProof(image, QStringLiteral("status-row-markup"), false);
  // The markup's characters are drawn: ink spans far more than a lone "x" would.
  int right = 0;
  // Finds the rightmost ink-coloured pixel. The wide tolerance of 40 also takes in softened glyph
  // edges.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (near(image.pixelColor(x, y), WelmColor::ink().resolve(false), 40)) right = std::max(right, x);
    }
  }
  const double xWidth = QFontMetricsF(WelmFont::bodyMedium()).horizontalAdvance(QStringLiteral("x"));
  // The bound is worked out in points and doubled for the picture. With the markup interpreted,
  // only the single "x" would be drawn and the text would end well before it.
  EXPECT_GT(right, static_cast<int>((20 + 4 * xWidth) * 2));

  int clicks = 0;
  // Fills the same row again, so the parts hidden above have to come back and the new action has
  // to take effect.
  row.setContent({QStringLiteral("exclamationmark.triangle.fill"), WelmColor::amber(), QStringLiteral("제목"),
                  QStringLiteral("설명"), QStringLiteral("열기"), [&clicks] { ++clicks; }});
  EXPECT_FALSE(row.actionButton()->isHidden());
  EXPECT_FALSE(row.detailText()->isHidden());
  row.actionButton()->click();
  EXPECT_EQ(clicks, 1);
}

TEST(WelmText, ExtraLineSpacingSeparatesWrappedLinesOnly) {
  WelmText text(QStringLiteral("녹음을 멈추면 회의 내용이 올라가고, 요약과 할 일이 정리된 회의록이 만들어져요."),
                WelmFont::lead(), WelmColor::inkSecondary());
  text.setWraps(true);
  const int width = 200;
  const int plain = text.heightForWidth(width);
  const int lineSpacing = static_cast<int>(std::lround(QFontMetricsF(WelmFont::lead()).lineSpacing()));
  // The first line takes one font height and each further line one line spacing. With both at 20,
  // say, a height of 60 gives (60 - 20) / 20 + 1 = 3 lines.
  const int lines = static_cast<int>(std::lround((plain - QFontMetricsF(WelmFont::lead()).height()) / lineSpacing)) + 1;
  // With a single line there would be no gap to widen, and the next check would prove nothing.
  ASSERT_GE(lines, 2);
  text.setLineSpacing(3);
  // Extra spacing goes between lines only: three lines have two gaps and grow by 6.
  EXPECT_NEAR(text.heightForWidth(width), plain + 3 * (lines - 1), 1);
  text.setText(QStringLiteral("한 줄"));
  // Takes the extra spacing away first, to get the plain height of a single line to compare with.
  text.setLineSpacing(0);
  const int one = text.heightForWidth(width);
  text.setLineSpacing(3);
  EXPECT_EQ(text.heightForWidth(width), one);
}

TEST(WelmAppearance, SwitchRepaintsAShownWidgetInPlace) {
  AppearanceReset reset;
  WelmCard card;
  auto* row = new WelmStatusRow({QStringLiteral("mic"), WelmColor::inkSecondary(), QStringLiteral("녹음할 준비가 됐어요"),
                                 QStringLiteral("마이크를 허용하면 바로 시작할 수 있어요."), std::nullopt, {}});
  card.contentLayout()->addWidget(row);
  card.resize(300, 90);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  // Compared again after the switch: an equal count speaks against the content having been
  // rebuilt.
  const auto childrenBefore = card.findChildren<QObject*>().size();
  const QImage light = card.grab().toImage();

  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  // Installed only after the first grab, because grabbing paints the card too and would be
  // counted.
  card.installEventFilter(&counter);
  WelmAppearance::instance().setDark(true);
  QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 5000);
  EXPECT_EQ(card.findChildren<QObject*>().size(), childrenBefore);
  const QImage dark = card.grab().toImage();
  // A spot near the bottom edge that shows the card's own fill, as the next check confirms.
  EXPECT_NE(light.pixelColor(150, 80), dark.pixelColor(150, 80));
  EXPECT_EQ(dark.pixelColor(150, 80), WelmColor::card().resolve(true));
}

TEST(WelmFont, KoreanDrawsWithNotoSansCjkKr) {
  AppearanceReset reset;
  // QFontInfo reports the font that was actually matched, not the one asked for, so this fails
  // when the family isn't installed.
  EXPECT_EQ(QFontInfo(WelmFont::body()).family(), QStringLiteral("Noto Sans CJK KR"));
  EXPECT_TRUE(WelmFont::hangulIsCovered());
  QImage glyphs[2];
  const QString texts[2] = {QStringLiteral("한"), QStringLiteral("글")};
  for (int i = 0; i < 2; ++i) {
    WelmText text(texts[i], WelmFont::body(), WelmColor::ink());
    glyphs[i] = picture(text, false);
    // Asks for a handful of ink pixels, so that two empty pictures can't pass as drawn glyphs.
    EXPECT_GT(test::count(glyphs[i], WelmColor::ink().resolve(false), 40), 10) << i;
  }
  EXPECT_NE(glyphs[0], glyphs[1]);  // tofu boxes would be the same picture
}

TEST(WelmFont, TimerDigitsHaveEqualAdvancesAndWeightsMapToInstalledFaces) {
  const QFontMetricsF metrics(WelmFont::timer());
  // Equal widths keep the timer from shifting sideways as its digits change.
  const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
  for (char digit = '1'; digit <= '9'; ++digit) EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << digit;
  EXPECT_EQ(WelmFont::timer().pixelSize(), 40);
  EXPECT_EQ(WelmFont::bodyMedium().weight(), QFont::Normal);
  EXPECT_EQ(WelmFont::sectionTitle().weight(), QFont::Bold);
  EXPECT_EQ(WelmFont::noteTitle().weight(), QFont::Bold);
  EXPECT_EQ(QFontInfo(WelmFont::monospaced(10)).family(), QStringLiteral("Noto Sans Mono CJK KR"));
}

TEST(WelmMark, GeometryOnTheHundredGridAndInversion) {
  AppearanceReset reset;
  for (const bool inverted : {false, true}) {
    // At 100 points one grid unit is one point, or two pixels, so the probe at (30, 34) reads
    // pixel (60, 68).
    WelmMark mark(100, inverted);
    const QImage image = picture(mark, false);
    writeProof(image, inverted ? QStringLiteral("mark-inverted") : QStringLiteral("mark"), false);
    // Inversion swaps the colours of base and bars, while the dot keeps its signal colour, as the
    // first probe checks.
    const QColor base = (inverted ? WelmColor::paper() : WelmColor::ink()).resolve(false);
    const QColor bars = (inverted ? WelmColor::ink() : WelmColor::paper()).resolve(false);
    const struct {
      double x, y;
      QColor expected;
    } probes[] = {
        {30, 34, WelmColor::signal().resolve(false)},  // the dot's centre
        {58, 34, bars},                                // bar 1: x 41-75, y 29-39
        {50, 50, bars},                                // bar 2: x 25-75, y 45-55
        {40, 66, bars},                                // bar 3: x 25-59, y 61-71
        {70, 66, base},                                // right of bar 3
        {50, 90, base},
        {0.5, 0.5, test::canvas(false)},  // outside the 22.4 corner
    };
    for (const auto& p : probes) {
      SCOPED_TRACE(testing::Message() << p.x << "," << p.y << (inverted ? " inverted" : ""));
      EXPECT_EQ(at(image, static_cast<int>(p.x * 2), static_cast<int>(p.y * 2)), p.expected);
    }
  }
  WelmWordmark wordmark(16);
  // Both scale with the size given: 14.08 is 0.88 * 16, and -0.72 is -0.045 * 16.
  EXPECT_DOUBLE_EQ(wordmark.wordSize(), 14.08);
  EXPECT_DOUBLE_EQ(wordmark.tracking(), -0.72);
  EXPECT_EQ(wordmark.accessibleName(), QStringLiteral("웰름(Welm)"));
}

TEST(WelmLiveDot, BreathesOnlyWhileLiveAndMotionIsAllowed) {
  AppearanceReset reset;
  WelmLiveDot dot(true, 9);
  dot.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dot));
  // pulsing tells whether the dot is meant to breathe, scale how large it is drawn right now. The
  // two can differ, as the hidden and reduced-motion cases below show.
  EXPECT_TRUE(dot.pulsing());
  QTRY_VERIFY_WITH_TIMEOUT(dot.scale() > 1.05, 3000);
  // The scale peaks at 1.18; the tiny addition allows for floating-point error.
  EXPECT_LE(dot.scale(), 1.18 + 1e-9);
  // A hidden dot rests (its popover may stay hidden through a long recording) and breathes again when shown.
  dot.hide();
  // Hiding puts the scale back at once, and the wait that follows shows that no animation goes on
  // behind it.
  EXPECT_EQ(dot.scale(), 1.0);
  QTest::qWait(200);
  EXPECT_EQ(dot.scale(), 1.0);
  dot.show();
  QTRY_VERIFY_WITH_TIMEOUT(dot.scale() > 1.05, 3000);
  dot.setLive(false);
  EXPECT_FALSE(dot.pulsing());
  // Here the dot may take time to settle, so the test waits for 1.0 instead of expecting it at
  // once as after hide.
  QTRY_COMPARE_WITH_TIMEOUT(dot.scale(), 1.0, 3000);

  // With reduced motion the dot still counts as pulsing when live, but its scale must stay at 1.0.
  WelmAppearance::instance().setReduceMotion(true);
  dot.setLive(true);
  EXPECT_TRUE(dot.pulsing());
  QTest::qWait(300);
  EXPECT_EQ(dot.scale(), 1.0);

  // A dot that was never live stays still from the start.
  WelmLiveDot idle(false, 9);
  idle.show();
  EXPECT_FALSE(idle.pulsing());
  EXPECT_EQ(idle.scale(), 1.0);
}

TEST(WelmSymbol, UnknownNameDrawsAPlaceholderAndLogsOnce) {
  test::LogCapture log;
  // Once per name and process: a name of its own for each run of this test.
  static int run = 0;
  // The counter keeps the name new when the tests are repeated in one process; a name already
  // logged would give no line at all.
  const QString name = QStringLiteral("no.such.symbol.%1").arg(++run);
  // Three separate symbols share the name, so a single log line shows that it is remembered beyond
  // one widget.
  for (int i = 0; i < 3; ++i) {
    WelmSymbol symbol(name, 12, WelmColor::ink());
    const QImage image = picture(symbol, false);
    // The wide tolerance accepts thin, softened strokes; a single pixel is enough to show that
    // something was drawn.
    EXPECT_GT(test::count(image, WelmColor::ink().resolve(false), 60), 0);
  }
  int lines = 0;
  // The closing quote is part of the search, so a name ending in .1 isn't found in a line about
  // one ending in .10.
  for (const QString& line : log.lines()) lines += line.contains(QStringLiteral("\"") + name + QStringLiteral("\"")) ? 1 : 0;
  EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace welm
