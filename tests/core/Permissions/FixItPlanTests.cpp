/*
 * Checks how a set of permissions becomes an ordered list of fix-its, how that list shrinks to one
 * shown item plus a count, and which texts go with each fix-it and silence warning. The tests
 * follow that path: FixItPlan makes the list, FixItDisplay takes it, and PermissionCopy supplies
 * the words. The last test covers reading a permission from its raw value and the defaults that a
 * fresh set starts with.
 */
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Permissions/FixItDisplay.h"
#include "KVZCore/Permissions/FixItPlan.h"
#include "KVZCore/Permissions/PermissionCopy.h"
#include "Menu/MenuTestPrinting.h"

using kvz::FixIt;
using kvz::FixItDisplay;
using kvz::Permission;
using kvz::Permissions;

namespace {

constexpr Permission G = Permission::granted;
constexpr Permission D = Permission::denied;
constexpr Permission N = Permission::notDetermined;
constexpr Permission U = Permission::unknown;

TEST(FixItPlan, ListsWhatTheUserShouldFixInOrder) {
  struct Case {
    const char* name;
    Permissions permissions;  // microphone, system audio, notifications, calendar, calendar wanted
    std::vector<FixIt> expected;
  };
  // The order is fixed: microphone, system audio, notifications, calendar. A permission not asked
  // yet yields a fix-it only for notifications, and a denied calendar counts only while the fifth
  // value is true. The sixth value says that the sound server is missing, and shorter rows leave
  // it at its default. When it is true, soundServerMissing takes the place of microphoneDenied at
  // the front, while the other denials are still listed.
  const Case cases[] = {
      {"all granted", {G, G, G, G, true}, {}},
      {"nothing read yet", {U, U, U, U, true}, {}},
      {"not yet asked, apart from notifications", {N, N, G, N, true}, {}},
      {"calendar denied but prompts off", {G, G, G, D, false}, {}},
      {"calendar denied with prompts on comes last", {D, G, N, D, true},
       {FixIt::microphoneDenied, FixIt::notificationsNotDetermined, FixIt::calendarDenied}},
      {"three denied", {D, D, D, G, false},
       {FixIt::microphoneDenied, FixIt::systemAudioDenied, FixIt::notificationsDenied}},
      {"every fix-it at once", {D, D, D, D, true},
       {FixIt::microphoneDenied, FixIt::systemAudioDenied, FixIt::notificationsDenied,
        FixIt::calendarDenied}},
      {"notifications not asked alone", {G, U, N, U, false}, {FixIt::notificationsNotDetermined}},
      // No sound server: nothing was refused, the server is missing.
      {"no sound server", {D, U, G, U, false, true}, {FixIt::soundServerMissing}},
      {"no sound server and more", {D, D, D, G, false, true},
       {FixIt::soundServerMissing, FixIt::systemAudioDenied, FixIt::notificationsDenied}},
      {"a server but no input", {D, U, G, U, false, false}, {FixIt::microphoneDenied}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvz::FixItPlan::fixIts(c.permissions), c.expected);
  }
}

TEST(FixItDisplay, ShowsTheFirstAndCountsTheRest) {
  struct Case {
    std::vector<FixIt> fixIts;
    FixItDisplay expected;
    std::optional<std::string> moreLabel;
  };
  // The first fix-it is shown and the rest only counted, so three give a count of 2. An empty list
  // gives 0 and does not go below it.
  const Case cases[] = {
      {{}, {std::nullopt, 0}, std::nullopt},
      {{FixIt::calendarDenied}, {FixIt::calendarDenied, 0}, std::nullopt},
      {{FixIt::microphoneDenied, FixIt::systemAudioDenied, FixIt::notificationsDenied},
       {FixIt::microphoneDenied, 2},
       "권한 2개 더 확인하기"},
  };
  for (const Case& c : cases) {
    // The sizes 0, 1 and 3 differ, so the size is enough to identify the row.
    SCOPED_TRACE(c.fixIts.size());
    const FixItDisplay display(c.fixIts);
    EXPECT_EQ(display, c.expected);
    EXPECT_EQ(display.moreLabel(), c.moreLabel);
  }
  // A label appears only for a count above zero; a negative count is treated like none.
  EXPECT_EQ(FixItDisplay(std::nullopt, 0).moreLabel(), std::nullopt);
  EXPECT_EQ(FixItDisplay(std::nullopt, -1).moreLabel(), std::nullopt);
  // moreLabelText formats the number it gets, even 0. Whether a label should appear at all is
  // decided in moreLabel.
  EXPECT_EQ(FixItDisplay::moreLabelText(0), "권한 0개 더 확인하기");
  EXPECT_EQ(FixItDisplay::moreLabelText(12), "권한 12개 더 확인하기");
}

TEST(PermissionCopy, GivesEachFixItItsTexts) {
  namespace copy = kvz::PermissionCopy;
  struct Case {
    FixIt fixIt;
    const char* id;
    const char* title;
    const char* action;
  };
  // Only notificationsNotDetermined offers "허용하기"; the other rows share the label for opening
  // settings. The id column repeats the enumerator names, so renaming one without its id fails
  // here.
  const Case cases[] = {
      {FixIt::microphoneDenied, "microphoneDenied", "마이크가 꺼져 있어요", "설정 열기"},
      {FixIt::systemAudioDenied, "systemAudioDenied", "상대 목소리가 녹음되지 않아요", "설정 열기"},
      {FixIt::notificationsDenied, "notificationsDenied", "알림이 꺼져 있어요", "설정 열기"},
      {FixIt::notificationsNotDetermined, "notificationsNotDetermined", "알림을 켤까요", "허용하기"},
      {FixIt::calendarDenied, "calendarDenied", "캘린더를 읽을 수 없어요", "설정 열기"},
      {FixIt::soundServerMissing, "soundServerMissing", "사운드 서버가 꺼져 있어요", "설정 열기"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(kvz::id(c.fixIt), c.id);
    EXPECT_EQ(copy::title(c.fixIt), c.title);
    EXPECT_EQ(copy::actionLabel(c.fixIt), c.action);
    // Each detail must at least have text; the exact wording is compared for two of them below.
    EXPECT_FALSE(copy::detail(c.fixIt).empty());
  }
  EXPECT_EQ(copy::detail(FixIt::microphoneDenied), "마이크를 허용하지 않으면 내 목소리가 녹음되지 않아요.");
  EXPECT_EQ(copy::detail(FixIt::calendarDenied), "캘린더 회의 알림을 켜려면 캘린더 읽기를 허용해 주세요.");
  // No permission wording where none is missing.
  for (const std::string_view text : {copy::title(FixIt::soundServerMissing), copy::detail(FixIt::soundServerMissing)}) {
    // Both texts have to name the sound server and must not contain the word for allowing, because
    // the user has no permission to grant in this case.
    EXPECT_NE(text.find("사운드 서버"), std::string_view::npos) << text;
    EXPECT_EQ(text.find("허용"), std::string_view::npos) << text;
  }
}

TEST(PermissionCopy, NamesEachSilence) {
  namespace copy = kvz::PermissionCopy;
  using kvz::SilenceWarning;
  // The title and detail of a warning have to speak of the same side: systemSilent of the other
  // party, micSilent of the user's own microphone, bothSilent of the two together.
  EXPECT_EQ(copy::silenceTitle(SilenceWarning::systemSilent), "상대 소리가 들리지 않아요");
  EXPECT_EQ(copy::silenceTitle(SilenceWarning::micSilent), "내 소리가 들리지 않아요");
  EXPECT_EQ(copy::silenceTitle(SilenceWarning::bothSilent), "아무 소리도 들리지 않아요");
  EXPECT_EQ(copy::silenceDetail(SilenceWarning::systemSilent),
            "상대 목소리가 녹음되지 않을 수 있어요. 통화 소리가 이 컴퓨터 스피커로 나오는지 확인해 주세요.");
  EXPECT_EQ(copy::silenceDetail(SilenceWarning::micSilent), "마이크가 음소거됐거나 다른 장치를 쓰고 있을 수 있어요.");
  EXPECT_EQ(copy::silenceDetail(SilenceWarning::bothSilent),
            "마이크와 통화 소리를 모두 확인해 주세요. 녹음은 계속되고 있어요.");
}

TEST(Permission, ReadsOnlyTheExactRawValues) {
  // Fixes the number of values as well as their order, so a new permission has to be added here
  // too.
  EXPECT_EQ(kvz::allCases<Permission>(), (std::array{G, D, N, U}));
  for (const Permission p : kvz::allCases<Permission>()) {
    EXPECT_EQ(kvz::fromRawValue<Permission>(kvz::rawValue(p)), p);
  }
  // Wrong case, an empty string and a leading blank all give nullopt, not unknown. A caller that
  // wants unknown as its fallback has to choose it itself.
  for (const char* raw : {"Granted", "DENIED", "notdetermined", "", " unknown"}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(kvz::fromRawValue<Permission>(raw), std::nullopt);
  }
  // A fresh set holds unknown throughout, a value that yields no fix-it in the first table, so
  // nothing is reported before the permissions have been read.
  EXPECT_EQ(Permissions(), (Permissions{U, U, U, U, false}));
}

}  // namespace
