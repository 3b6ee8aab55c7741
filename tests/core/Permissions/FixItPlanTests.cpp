#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Permissions/MacFixItDisplay.h"
#include "KVZCore/Permissions/MacFixItPlan.h"
#include "KVZCore/Permissions/MacPermissionCopy.h"
#include "Menu/MenuTestPrinting.h"

using kvz::MacFixIt;
using kvz::MacFixItDisplay;
using kvz::MacPermission;
using kvz::MacPermissions;

namespace {

constexpr MacPermission G = MacPermission::granted;
constexpr MacPermission D = MacPermission::denied;
constexpr MacPermission N = MacPermission::notDetermined;
constexpr MacPermission U = MacPermission::unknown;

TEST(MacFixItPlan, ListsWhatTheUserShouldFixInOrder) {
  struct Case {
    const char* name;
    MacPermissions permissions;  // microphone, system audio, notifications, calendar, calendar wanted
    std::vector<MacFixIt> expected;
  };
  const Case cases[] = {
      {"all granted", {G, G, G, G, true}, {}},
      {"nothing read yet", {U, U, U, U, true}, {}},
      {"not yet asked, apart from notifications", {N, N, G, N, true}, {}},
      {"calendar denied but prompts off", {G, G, G, D, false}, {}},
      {"calendar denied with prompts on comes last", {D, G, N, D, true},
       {MacFixIt::microphoneDenied, MacFixIt::notificationsNotDetermined, MacFixIt::calendarDenied}},
      {"three denied", {D, D, D, G, false},
       {MacFixIt::microphoneDenied, MacFixIt::systemAudioDenied, MacFixIt::notificationsDenied}},
      {"every fix-it at once", {D, D, D, D, true},
       {MacFixIt::microphoneDenied, MacFixIt::systemAudioDenied, MacFixIt::notificationsDenied,
        MacFixIt::calendarDenied}},
      {"notifications not asked alone", {G, U, N, U, false}, {MacFixIt::notificationsNotDetermined}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvz::MacFixItPlan::fixIts(c.permissions), c.expected);
  }
}

TEST(MacFixItDisplay, ShowsTheFirstAndCountsTheRest) {
  struct Case {
    std::vector<MacFixIt> fixIts;
    MacFixItDisplay expected;
    std::optional<std::string> moreLabel;
  };
  const Case cases[] = {
      {{}, {std::nullopt, 0}, std::nullopt},
      {{MacFixIt::calendarDenied}, {MacFixIt::calendarDenied, 0}, std::nullopt},
      {{MacFixIt::microphoneDenied, MacFixIt::systemAudioDenied, MacFixIt::notificationsDenied},
       {MacFixIt::microphoneDenied, 2},
       "권한 2개 더 확인하기"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixIts.size());
    const MacFixItDisplay display(c.fixIts);
    EXPECT_EQ(display, c.expected);
    EXPECT_EQ(display.moreLabel(), c.moreLabel);
  }
  EXPECT_EQ(MacFixItDisplay(std::nullopt, 0).moreLabel(), std::nullopt);
  EXPECT_EQ(MacFixItDisplay(std::nullopt, -1).moreLabel(), std::nullopt);
  EXPECT_EQ(MacFixItDisplay::moreLabelText(0), "권한 0개 더 확인하기");
  EXPECT_EQ(MacFixItDisplay::moreLabelText(12), "권한 12개 더 확인하기");
}

TEST(MacPermissionCopy, GivesEachFixItItsTextsAndLink) {
  namespace copy = kvz::MacPermissionCopy;
  struct Case {
    MacFixIt fixIt;
    const char* id;
    const char* title;
    const char* action;
    std::optional<std::string_view> link;
  };
  const Case cases[] = {
      {MacFixIt::microphoneDenied, "microphoneDenied", "마이크가 꺼져 있어요", "설정 열기",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
      {MacFixIt::systemAudioDenied, "systemAudioDenied", "상대 목소리가 녹음되지 않아요", "설정 열기",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
      {MacFixIt::notificationsDenied, "notificationsDenied", "알림이 꺼져 있어요", "설정 열기",
       "x-apple.systempreferences:com.apple.Notifications-Settings.extension"},
      {MacFixIt::notificationsNotDetermined, "notificationsNotDetermined", "알림을 켤까요", "허용하기", std::nullopt},
      {MacFixIt::calendarDenied, "calendarDenied", "캘린더를 읽을 수 없어요", "설정 열기",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(kvz::id(c.fixIt), c.id);
    EXPECT_EQ(copy::title(c.fixIt), c.title);
    EXPECT_EQ(copy::actionLabel(c.fixIt), c.action);
    EXPECT_EQ(copy::settingsURL(c.fixIt), c.link);
    EXPECT_FALSE(copy::detail(c.fixIt).empty());
  }
  EXPECT_EQ(copy::detail(MacFixIt::microphoneDenied), "마이크를 허용하지 않으면 내 목소리가 녹음되지 않아요.");
  EXPECT_EQ(copy::detail(MacFixIt::calendarDenied), "캘린더 회의 알림을 켜려면 캘린더 읽기를 허용해 주세요.");
}

TEST(MacPermissionCopy, NamesEachSilence) {
  namespace copy = kvz::MacPermissionCopy;
  using kvz::MacSilenceWarning;
  EXPECT_EQ(copy::silenceTitle(MacSilenceWarning::systemSilent), "상대 소리가 들리지 않아요");
  EXPECT_EQ(copy::silenceTitle(MacSilenceWarning::micSilent), "내 소리가 들리지 않아요");
  EXPECT_EQ(copy::silenceTitle(MacSilenceWarning::bothSilent), "아무 소리도 들리지 않아요");
  EXPECT_EQ(copy::silenceDetail(MacSilenceWarning::systemSilent),
            "상대 목소리가 녹음되지 않을 수 있어요. 통화 소리가 이 컴퓨터 스피커로 나오는지 확인해 주세요.");
  EXPECT_EQ(copy::silenceDetail(MacSilenceWarning::micSilent), "마이크가 음소거됐거나 다른 장치를 쓰고 있을 수 있어요.");
  EXPECT_EQ(copy::silenceDetail(MacSilenceWarning::bothSilent),
            "마이크와 통화 소리를 모두 확인해 주세요. 녹음은 계속되고 있어요.");
}

TEST(MacPermission, ReadsOnlyTheExactRawValues) {
  EXPECT_EQ(kvz::allCases<MacPermission>(), (std::array{G, D, N, U}));
  for (const MacPermission p : kvz::allCases<MacPermission>()) {
    EXPECT_EQ(kvz::fromRawValue<MacPermission>(kvz::rawValue(p)), p);
  }
  for (const char* raw : {"Granted", "DENIED", "notdetermined", "", " unknown"}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(kvz::fromRawValue<MacPermission>(raw), std::nullopt);
  }
  EXPECT_EQ(MacPermissions(), (MacPermissions{U, U, U, U, false}));
}

}  // namespace
