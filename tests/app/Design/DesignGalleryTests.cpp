// Writes a picture of every design-system view in both appearances under the build folder
// (design-proof/), to be looked at; the probes here only guard against empty pictures.
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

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
#include "Render/RenderUICLI.h"

namespace welm {
namespace {

using Make = std::function<std::unique_ptr<QWidget>()>;

// Builds a panel of fixed width whose height is left to its content. The layout is created on the
// panel, so what `fill` adds to it becomes the panel's child and is deleted with it; that is why
// the callers below can use plain `new`.
std::unique_ptr<QWidget> column(int width, const std::function<void(QVBoxLayout*)>& fill) {
  auto panel = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(panel.get());
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  fill(layout);
  panel->setFixedWidth(width);
  return panel;
}

// Pairs a file name part with a factory. Storing factories instead of widgets gives each picture a
// fresh widget and keeps the static list from holding widgets after the application has ended.
// Names must be unique, since writeProof would overwrite the earlier picture.
const std::vector<std::pair<QString, Make>>& views() {
  static const std::vector<std::pair<QString, Make>> list{
      {QStringLiteral("wordmark"), [] { return column(200, [](QVBoxLayout* l) { l->addWidget(new WelmWordmark(16)); l->addWidget(new WelmWordmark(40)); }); }},
      {QStringLiteral("marks"), [] {
         return column(200, [](QVBoxLayout* l) {
           // The widgets put into this row have no parent until addLayout below ties the row to
           // the panel's layout.
           auto* row = new QHBoxLayout;
           // Plain and inverted marks side by side, followed by a live and a resting dot.
           row->addWidget(new WelmMark(48, false));
           row->addWidget(new WelmMark(48, true));
           row->addWidget(new WelmLiveDot(true, 9));
           row->addWidget(new WelmLiveDot(false, 9));
           l->addLayout(row);
         });
       }},
      {QStringLiteral("buttons"), [] {
         return column(300, [](QVBoxLayout* l) {
           // The style's flags are recording, then display: this button is display only, the next
           // recording only, and the two after it have neither.
           l->addWidget(new WelmButton({QStringLiteral("녹음 시작"), QStringLiteral("record.circle"), 16, 10},
                                       std::make_shared<WelmPrimaryButtonStyle>(false, true)));
           l->addWidget(new WelmButton({QStringLiteral("녹음 중지"), QStringLiteral("stop.fill"), 12, 6},
                                       std::make_shared<WelmPrimaryButtonStyle>(true, false)));
           l->addWidget(new WelmButton({QStringLiteral("로그인")}, std::make_shared<WelmPrimaryButtonStyle>(false, false)));
           // Same style as the button above, so the picture shows the two states under each other.
           auto* disabled = new WelmButton({QStringLiteral("연결하기")}, std::make_shared<WelmPrimaryButtonStyle>(false, false));
           disabled->setEnabled(false);
           l->addWidget(disabled);
           auto* row = new QHBoxLayout;
           row->addWidget(new WelmButton({QStringLiteral("다시 시도")}, std::make_shared<WelmSecondaryButtonStyle>(false)));
           row->addWidget(new WelmButton({QStringLiteral("마크다운으로 복사")}, std::make_shared<WelmSecondaryButtonStyle>(true)));
           auto* off = new WelmButton({QStringLiteral("닫기")}, std::make_shared<WelmSecondaryButtonStyle>(false));
           off->setEnabled(false);
           row->addWidget(off);
           // Takes up the spare width, so the buttons keep their natural size at the left.
           row->addStretch(1);
           l->addLayout(row);
         });
       }},
      {QStringLiteral("cards-and-rows"), [] {
         return column(300, [](QVBoxLayout* l) {
           auto* status = new WelmCard;
           // Without a label and an action the row shows no button.
           status->contentLayout()->addWidget(new WelmStatusRow(
               {QStringLiteral("arrow.up.circle"), WelmColor::inkSecondary(), QStringLiteral("회의 올리는 중"),
                QStringLiteral("42% 올렸어요"), std::nullopt, {}}));
           l->addWidget(status);
           // The detail here can't fit on one line: the panel leaves 300 - 2 * 14 = 272 for the
           // card. This is the picture to look at for wrapping.
           auto* fix = new WelmCard(WelmColor::amber().opacity(0.1));
           // The empty lambda matters: it is an action that does nothing, so the button appears.
           // An empty `{}` in its place would hide the button.
           fix->contentLayout()->addWidget(new WelmStatusRow(
               {QStringLiteral("mic.slash"), WelmColor::amber(), QStringLiteral("마이크가 꺼져 있어요"),
                QStringLiteral("설정에서 마이크를 허용하면 회의를 녹음할 수 있어요. 아주 긴 설명도 줄을 바꿔 끝까지 보여요."),
                QStringLiteral("설정 열기"), [] {}}));
           l->addWidget(fix);
           // A slightly stronger wash than the card above, 0.12 against 0.1, and a detail without
           // a button.
           auto* silent = new WelmCard(WelmColor::amber().opacity(0.12));
           silent->contentLayout()->addWidget(new WelmStatusRow(
               {QStringLiteral("exclamationmark.triangle.fill"), WelmColor::amber(), QStringLiteral("상대 소리가 들리지 않아요"),
                QStringLiteral("상대 목소리가 녹음되지 않을 수 있어요. 통화 소리가 이 컴퓨터 스피커로 나오는지 확인해 주세요."),
                std::nullopt, {}}));
           l->addWidget(silent);
           auto* ready = new WelmCard(WelmColor::surface());
           // The opposite mix: a button but no detail, so the detail line is hidden.
           ready->contentLayout()->addWidget(new WelmStatusRow(
               {QStringLiteral("checkmark.circle.fill"), WelmColor::green(), QStringLiteral("회의록이 준비됐어요: 주간 제품 회의"),
                std::nullopt, QStringLiteral("닫기"), [] {}}));
           l->addWidget(ready);
           auto* flash = new WelmCard;
           // The title holds markup that must show up as typed, tags included, since the row's
           // texts are plain.
           flash->contentLayout()->addWidget(new WelmStatusRow(
               {QStringLiteral("info.circle"), WelmColor::inkSecondary(), QStringLiteral("<b>중단된</b> 녹음 1건을 복구했어요."),
                std::nullopt, QStringLiteral("닫기"), [] {}}));
           l->addWidget(flash);
         });
       }},
      {QStringLiteral("meters-and-text"), [] {
         return column(300, [](QVBoxLayout* l) {
           auto* timer = new WelmText(QStringLiteral("00:12:34"), WelmFont::tracked(WelmFont::timer(), -0.8), WelmColor::signalText());
           l->addWidget(timer);
           l->addWidget(new WelmLevelMeter(QStringLiteral("나"), 0.62f, WelmColor::ink(), false));
           // Level 0 with the silent flag set: the track turns amber and the fill shrinks to its
           // smallest width.
           l->addWidget(new WelmLevelMeter(QStringLiteral("상대"), 0.0f, WelmColor::signal(), true));
           l->addWidget(new WelmText(QStringLiteral("최근 회의록"), WelmFont::overline(), WelmColor::inkSecondary()));
           l->addWidget(new WelmText(QStringLiteral("주간 제품 회의"), WelmFont::body(), WelmColor::ink()));
           auto* account = new WelmText(QStringLiteral("someone.with.a.very.long.address@example.com"), WelmFont::caption(),
                                        WelmColor::inkSecondary());
           // The address is too long for the panel. Cutting the middle keeps both its beginning
           // and its domain readable.
           account->setElide(Qt::ElideMiddle);
           l->addWidget(account);
           l->addWidget(new WelmText(QStringLiteral("처음이시죠, 짧게 준비만 할게요"), WelmFont::title(), WelmColor::ink()));
           l->addWidget(new WelmText(QStringLiteral("채용 1:1"), WelmFont::noteTitle(), WelmColor::ink()));
         });
       }},
      {QStringLiteral("symbols"), [] {
         return column(340, [](QVBoxLayout* l) {
           // A name the symbol set doesn't know draws a placeholder, which still passes the blank
           // check below. A misspelling therefore shows only in the picture and in the log.
           const QStringList names{
               "waveform", "mic", "mic.slash", "person.crop.circle", "stop.fill", "record.circle", "captions.bubble",
               "exclamationmark.triangle.fill", "arrow.up.circle", "arrow.down.circle.fill", "sparkles",
               "checkmark.circle.fill", "exclamationmark.circle.fill", "xmark.circle.fill", "speaker.slash",
               "bell.slash", "calendar.badge.exclamationmark", "lock.shield", "chevron.right", "info.circle",
               "doc.text", "folder", "magnifyingglass", "tray", "arrow.up.right.square", "circle", "pencil", "globe"};
           // Null until the first pass creates a row. The stretch after the loop uses the last
           // row, so the list of names must not be empty.
           QHBoxLayout* row = nullptr;
           for (int i = 0; i < names.size(); ++i) {
             // Starts a row at 0, 7, 14 and 21, which makes four full rows of the 28 names. Each
             // needs 7 * 24 + 6 * 18 = 276 of the 312 the panel leaves.
             if (i % 7 == 0) {
               row = new QHBoxLayout;
               row->setSpacing(18);
               // Added before its symbols, so each symbol gets its parent as soon as it joins the
               // row.
               l->addLayout(row);
             }
             row->addWidget(new WelmSymbol(names[i], 24, WelmColor::ink()));
           }
           row->addStretch(1);
           auto* small = new QHBoxLayout;
           // A few of the same symbols at half the size and in amber, to judge how they hold up
           // when small.
           for (const char* name : {"mic", "doc.text", "checkmark.circle.fill", "exclamationmark.triangle.fill", "lock.shield"}) {
             small->addWidget(new WelmSymbol(QString::fromLatin1(name), 12, WelmColor::amber(), 14));
           }
           small->addStretch(1);
           l->addLayout(small);
         });
       }},
  };
  return list;
}

// Renders each entry of views() light and then dark, which gives two files per entry, such as
// marks-light.png and marks-dark.png. The pictures are for the eye; the test itself fails only if
// a render fails, comes out blank or can't be saved.
TEST(DesignGallery, WritesEveryViewInBothAppearances) {
  test::AppearanceReset reset;
  for (const auto& [name, make] : views()) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(name.toStdString() + (dark ? " dark" : " light"));
      // Made before picture switches the appearance, so the dark pass builds its widget while
      // light is still set. That works because colours are resolved when painting.
      auto widget = make();
      const QImage image = test::picture(*widget, dark);
      // Doesn't end the test, so a blank picture is still written and can be looked at.
      EXPECT_FALSE(RenderUICLI::isBlank(image));
      test::writeProof(image, name, dark);
    }
  }
}

}  // namespace
}  // namespace welm
