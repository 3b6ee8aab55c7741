// The hub when the backend stops accepting the account's token, and the popover's retry: through
// the popover's own snapshot and actions, over the stand-in backend.
#include <QTest>

#include "HubFixture.h"
#include "KVZCore/Menu/MenuStage.h"
#include "Shell/MenuContentView.h"
#include "StandinServer.h"
#include "Upload/UploadStore.h"

namespace welm::test {
namespace {

namespace routes = standin::routes;
using Reply = standin::StandinReply;

const std::string kWaitingLine = "올리지 못한 회의 1건, 다시 로그인하면 올라가요";

class RecorderAccountRecovery : public SignedInHubFixture {
 protected:
  void SetUp() override {
    SignedInHubFixture::SetUp();
    if (HasFatalFailure()) return;
    content = std::make_unique<MenuContentView>(*hub, launcher, [] {});
  }
  void TearDown() override {
    content.reset();
    HubFixture::TearDown();
  }

  MenuSnapshot popover() const { return content->snapshot(); }

  std::size_t creates() const { return server.requests(routes::kCreateRecording).size(); }

  DesktopLauncher launcher;
  std::unique_ptr<MenuContentView> content;
};

TEST_F(RecorderAccountRecovery, aRejectedTokenSignsOutKeepingTheRecordingThatGoesUpAfterTheNextSignIn) {
  server.scriptAlways(routes::kCreateRecording, Reply::answer(401, R"({"error":"unauthorized"})"));
  startAndWait();
  stopAndWait();

  ASSERT_TRUE(eventually([&] { return popover().model.stage == kvz::MenuStage::signedOut; }));
  const MenuSnapshot signedOut = popover();
  EXPECT_FALSE(signedOut.signedIn);
  EXPECT_EQ(signedOut.model.recordButtonTitle, "로그인");
  EXPECT_EQ(signedOut.model.statusDetail, kWaitingLine);
  EXPECT_FALSE(hub->api().token().has_value());
  EXPECT_EQ(UploadStore::pending().size(), 1u) << "the recording waits on disk";
  EXPECT_EQ(creates(), 1u) << "an authorization failure is not tried again";

  // The popover's sign-in, then a code sign-in: the upload goes on with no further click.
  server.clearScripts();
  popover().onSignIn();
  ASSERT_TRUE(hub->signInWindow().window());
  await(hub->auth().signIn("ABCD2345"));
  ASSERT_TRUE(hub->auth().state().isSignedIn());
  ASSERT_TRUE(eventually([&] { return UploadStore::pending().empty(); }));
  EXPECT_EQ(creates(), 2u);
  EXPECT_NE(popover().model.statusDetail, kWaitingLine);
}

TEST_F(RecorderAccountRecovery, aRejectedTokenOnAnyAuthorizedCallSignsOutOnce) {
  int signOuts = 0;
  bool wasSignedIn = true;
  QObject::connect(&hub->auth(), &AuthController::changed, content.get(), [&] {
    const bool now = hub->auth().state().isSignedIn();
    if (wasSignedIn && !now) ++signOuts;
    wasSignedIn = now;
  });
  server.scriptAlways(routes::kNotes, Reply::answer(401, R"({"error":"unauthorized"})"));
  await(hub->notes().refreshRecent());
  ASSERT_TRUE(eventually([&] { return !hub->auth().state().isSignedIn(); }));
  settle();
  EXPECT_EQ(signOuts, 1);
  EXPECT_EQ(popover().model.stage, kvz::MenuStage::signedOut);
  // Nothing waits for an upload: the signed-out text stays the usual one.
  EXPECT_EQ(popover().model.statusDetail, "로그인하면 녹음이 자동으로 올라가고 회의록이 만들어져요.");
}

TEST_F(RecorderAccountRecovery, aTokenRefusedWhileRecordingKeepsTheStopButton) {
  startAndWait();
  // Any request with the token, answered 401 while the meeting goes on (here the notes list).
  server.scriptAlways(routes::kNotes, Reply::answer(401, R"({"error":"unauthorized"})"));
  await(hub->notes().refreshRecent());
  ASSERT_TRUE(eventually([&] { return !hub->auth().state().isSignedIn(); }));
  settle();
  const MenuSnapshot recording = popover();
  EXPECT_EQ(recording.model.stage, kvz::MenuStage::recording);
  EXPECT_TRUE(recording.isRecording);
  EXPECT_TRUE(recording.model.isStopButton);
  EXPECT_EQ(recording.model.recordButtonTitle, "녹음 중지");
  EXPECT_TRUE(recording.model.signInWhileRecording);
  EXPECT_FALSE(recording.signedIn);
  // The line's sign-in opens the window; its success page would offer no start.
  recording.onSignIn();
  ASSERT_TRUE(hub->signInWindow().window());

  // Stopping works from the popover, and the recording then waits for the next sign-in.
  recording.onToggleRecord();
  ASSERT_TRUE(eventually([&] { return !hub->isRecording(); }));
  ASSERT_TRUE(eventually([&] { return UploadStore::pending().size() == 1u; }));
  ASSERT_TRUE(eventually([&] { return popover().model.statusDetail == kWaitingLine; }));
  EXPECT_EQ(popover().model.stage, kvz::MenuStage::signedOut);
  EXPECT_EQ(creates(), 0u);
}

TEST_F(RecorderAccountRecovery, aForbiddenCreateSignsOutConsistently) {
  server.scriptAlways(routes::kCreateRecording, Reply::answer(403, R"({"error":"forbidden"})"));
  startAndWait();
  stopAndWait();
  ASSERT_TRUE(eventually([&] { return popover().model.stage == kvz::MenuStage::signedOut; }));
  const MenuSnapshot signedOut = popover();
  // Signed out as a whole: no account, no remaining time, the sign-in button.
  EXPECT_FALSE(signedOut.signedIn);
  EXPECT_FALSE(signedOut.minutesText.has_value());
  EXPECT_EQ(signedOut.model.recordButtonTitle, "로그인");
  EXPECT_EQ(signedOut.model.statusDetail, kWaitingLine);
  EXPECT_FALSE(hub->api().token().has_value());
  EXPECT_EQ(UploadStore::pending().size(), 1u);
}

TEST_F(RecorderAccountRecovery, retryStartsAnUploadPassAtOnce) {
  server.scriptAlways(routes::kCreateRecording, Reply::answer(500, R"({"error":"boom"})"));
  startAndWait();
  stopAndWait();
  ASSERT_TRUE(eventually([&] { return popover().model.showsRetry && !hub->uploads().isRunning(); }));
  const std::size_t failed = creates();

  // The backend is back; the retry timer's minute has not passed.
  server.clearScripts();
  popover().onRetry();
  ASSERT_TRUE(eventually([&] { return creates() > failed; }, std::chrono::seconds(2)));
  ASSERT_TRUE(eventually([&] { return UploadStore::pending().empty(); }));
}

}  // namespace
}  // namespace welm::test
