#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "FakeSleeper.h"
#include "Menu/AppVersionString.h"
#include "Menu/UpdateController.h"

using welm::UpdateCheck;
using welm::UpdateController;
using Dialog = welm::UpdatePresenter::Dialog;
using namespace std::chrono_literals;

namespace {

kvz::UpdateItem item(const std::string& version) {
  return kvz::UpdateItem{version, "v" + version, "welm.tar.gz", 10, "sig"};
}

class FakeService final : public welm::UpdateService {
 public:
  QCoro::Task<UpdateCheck> check() override {
    ++checks;
    UpdateCheck next = answers.empty() ? UpdateCheck{} : answers.front();
    if (!answers.empty()) answers.pop_front();
    co_return next;
  }
  QCoro::Task<std::optional<std::string>> install(kvz::UpdateItem offered) override {
    installed.push_back(offered.version);
    co_return installError;
  }
  std::deque<UpdateCheck> answers;
  int checks = 0;
  std::vector<std::string> installed;
  std::optional<std::string> installError;
};

class FakePresenter final : public welm::UpdatePresenter {
 public:
  QCoro::Task<bool> show(Dialog dialog, QString version) override {
    shown.emplace_back(dialog, version);
    co_return accept;
  }
  std::vector<std::pair<Dialog, QString>> shown;
  bool accept = false;
};

struct Rig {
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
  std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
  std::shared_ptr<welm::test::FakeSleeper> sleeper = std::make_shared<welm::test::FakeSleeper>();
  bool recording = false;
  UpdateController controller{service, presenter, sleeper, [this] { return recording; }};
  int quits = 0;
  Rig() { QObject::connect(&controller, &UpdateController::quitRequested, [this] { ++quits; }); }
};

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(UpdateController, TwoChecksWithinThePauseAskTheUpdaterOnce) {
  Rig rig;
  EXPECT_TRUE(rig.controller.canCheck());
  rig.controller.checkForUpdates();
  rig.controller.checkForUpdates();
  settle();
  EXPECT_EQ(rig.service->checks, 1);
  EXPECT_FALSE(rig.controller.canCheck());
  EXPECT_EQ(rig.sleeper->requested(), std::vector<std::chrono::milliseconds>{2000ms});
  rig.sleeper->releaseAll();
  settle();
  EXPECT_TRUE(rig.controller.canCheck());
  rig.controller.checkForUpdates();
  settle();
  EXPECT_EQ(rig.service->checks, 2);
}

TEST(UpdateController, AFoundVersionIsClearedByNothingFoundButKeptByAnError) {
  Rig rig;
  rig.service->answers = {UpdateCheck{UpdateCheck::Outcome::found, item("1.1"), {}},
                          UpdateCheck{UpdateCheck::Outcome::failed, std::nullopt, "down"},
                          UpdateCheck{UpdateCheck::Outcome::upToDate, std::nullopt, {}}};
  const std::vector<std::optional<QString>> expected{QString("v1.1"), QString("v1.1"), std::nullopt};
  for (const auto& version : expected) {
    rig.controller.checkForUpdates();
    settle();
    EXPECT_EQ(rig.controller.availableVersion(), version);
    rig.sleeper->releaseAll();
    settle();
  }
}

TEST(UpdateController, UserChecksAnswerWithOneDialogPerOutcome) {
  struct Case {
    const char* name;
    UpdateCheck answer;
    bool recording;
    bool accept;
    std::optional<std::string> installError;
    std::vector<Dialog> dialogs;
    std::vector<std::string> installed;
    int quits;
  };
  const UpdateCheck found{UpdateCheck::Outcome::found, item("1.1"), {}};
  const std::vector<Case> cases = {
      {"up to date", UpdateCheck{}, false, false, std::nullopt, {Dialog::upToDate}, {}, 0},
      {"failed", UpdateCheck{UpdateCheck::Outcome::failed, std::nullopt, "x"}, false, false, std::nullopt,
       {Dialog::failed}, {}, 0},
      {"system managed", UpdateCheck{UpdateCheck::Outcome::foundSystemManaged, item("1.1"), "dpkg"}, false, true,
       std::nullopt, {Dialog::systemManaged}, {}, 0},
      {"found while recording", found, true, true, std::nullopt, {Dialog::foundWhileRecording}, {}, 0},
      {"found, later", found, false, false, std::nullopt, {Dialog::found}, {}, 0},
      {"found, installed", found, false, true, std::nullopt, {Dialog::found}, {"1.1"}, 1},
      {"found, install fails", found, false, true, "bad signature", {Dialog::found, Dialog::failed}, {"1.1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.service->answers = {c.answer};
    rig.recording = c.recording;
    rig.presenter->accept = c.accept;
    rig.service->installError = c.installError;
    rig.controller.checkForUpdates();
    settle();
    std::vector<Dialog> dialogs;
    for (const auto& [dialog, version] : rig.presenter->shown) {
      dialogs.push_back(dialog);
      if (dialog == Dialog::upToDate) {
        EXPECT_EQ(version, welm::appVersionString());
      }
      if (dialog == Dialog::found || dialog == Dialog::foundWhileRecording) {
        EXPECT_EQ(version, "v1.1");
      }
    }
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(rig.service->installed, c.installed);
    EXPECT_EQ(rig.quits, c.quits);
  }
}

TEST(UpdateController, AutomaticChecksRunAtStartAndDailyWithoutDialogsOrDownloads) {
  Rig rig;
  rig.presenter->accept = true;
  rig.service->answers = {UpdateCheck{}, UpdateCheck{UpdateCheck::Outcome::found, item("1.2"), {}}};
  rig.controller.startAutomaticChecks();
  rig.controller.startAutomaticChecks();
  settle();
  EXPECT_EQ(rig.service->checks, 1);
  EXPECT_EQ(rig.sleeper->requested(), std::vector<std::chrono::milliseconds>{UpdateController::kAutomaticInterval});
  rig.sleeper->releaseAll();
  settle();
  EXPECT_EQ(rig.service->checks, 2);
  EXPECT_EQ(rig.controller.availableVersion(), QString("v1.2"));
  EXPECT_TRUE(rig.presenter->shown.empty());
  EXPECT_TRUE(rig.service->installed.empty());
  EXPECT_TRUE(rig.controller.canCheck());
}

}  // namespace
