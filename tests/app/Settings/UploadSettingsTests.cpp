/*
 * Exercises the upload tab: how a row title is composed, how rows follow the pending recordings,
 * what retry and delete do, and what shows when signed out or during an upload. The fixture signs
 * in and makes the server refuse new recordings, so whatever enqueue() writes to disk stays
 * pending unless a test changes the script. A test queues its recordings first, then builds a view
 * and calls appear(), clicks a row's buttons, and waits on the event loop where the queue answers
 * later.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QRegularExpression>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Capture/RecordingStore.h"
#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "KVZCore/Upload/UploadQueueNaming.h"
#include "Settings/UploadDiscardPrompt.h"
#include "Settings/UploadRowTitle.h"
#include "Settings/UploadSettingsBody.h"
#include "Settings/UploadSettingsView.h"
#include "SettingsRig.h"
#include "StandinRoutes.h"
#include "Upload/UploadStore.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;
namespace routes = standin::routes;

TEST(UploadRowTitle, LocalDateAndTimeThenWholeMinutes) {
  struct Zone {
    const char* locale;
    const char* zone;
    double createdAt;  // 14:05 on 3 March 2025 in that zone
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Minutes {
    double value;
    QString text;
  };
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and minutes never carry into
  // hours: 59.5 gives 60. Values that are not finite or do not fit a 64-bit integer become "?";
  // 9.3e18 lies just above that limit of about 9.22e18.
  const Minutes minutes[] = {{2.5, "3"},  {0.4, "0"},  {59.5, "60"}, {-2.5, "-3"}, {nan, "?"},
                             {inf, "?"}, {-inf, "?"}, {1e308, "?"}, {9.3e18, "?"}};
  // The two instants are 50,400 seconds, or 14 hours, apart, which is the distance between UTC+9
  // and UTC-5, so both read 14:05 locally.
  for (const Zone& z : {Zone{"ko_KR", "Asia/Seoul", 1740978300}, Zone{"en_US", "America/New_York", 1741028700}}) {
    const QLocale locale(QString::fromLatin1(z.locale));
    const QTimeZone zone(z.zone);
    ASSERT_TRUE(zone.isValid()) << z.zone;
    // The expected date comes from the locale itself, so this loop tests how the title is put
    // together; the literal strings further down pin the actual wording.
    const QString when =
        locale.toString(QDateTime(QDate(2025, 3, 3), QTime(14, 5), zone), QLocale::ShortFormat);
    for (const Minutes& m : minutes) {
      EXPECT_EQ(uploadRowTitle(z.createdAt, m.value, locale, zone), when + ", " + m.text + "분")
          << z.locale << " " << m.value;
    }
    // Each half of the title falls back alone: an unusable date becomes "?" while the minutes are
    // still written.
    for (const double bad : {nan, inf, -inf, 1e308}) {
      EXPECT_EQ(uploadRowTitle(bad, 2.5, locale, zone), "?, 3분") << z.locale << " " << bad;
    }
  }
  // The texts a Korean and an American user read.
  EXPECT_EQ(uploadRowTitle(1740978300, 2.5, QLocale("ko_KR"), QTimeZone("Asia/Seoul")), "25. 3. 3. 오후 2:05, 3분");
  EXPECT_EQ(uploadRowTitle(1741028700, 2.5, QLocale("en_US"), QTimeZone("America/New_York")), "3/3/25 2:05 PM, 3분");
  // Whatever the system's language (the tests run under C.UTF-8), the tab writes Korean dates.
  const QRegularExpression korean(QStringLiteral("^\\d\\d\\. \\d+\\. \\d+\\. 오[전후] \\d+:\\d\\d, 3분$"));
  // Only the shape is matched and the digits stay open, so the result does not depend on the time
  // zone used when none is passed.
  EXPECT_TRUE(korean.match(uploadRowTitle(1740978300, 2.5)).hasMatch()) << uploadRowTitle(1740978300, 2.5).toStdString();
}

class UploadSettingsTest : public SettingsRig {
 protected:
  void SetUp() override {
    SettingsRig::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. Without this check
    // signIn() would go on to use an api that may never have been created.
    if (HasFatalFailure()) return;
    signIn();
    // The backend refuses new recordings: everything stays pending.
    server.scriptAlways(routes::kCreateRecording, standin::StandinReply::answer(500, R"({"error":"down"})"));
  }

  // Writes a small recording into its session folder and queues it under the signed-in user's id,
  // so a sign-in must come first. startSecond counts seconds since 1970. The result is the file
  // name inside UploadStore::directory(), which tests use to look for the item on disk.
  std::string enqueue(const std::string& localId, int startSecond) {
    const std::filesystem::path session = RecordingStore::sessionDirectory(localId, true);
    kvz::FinishedRecording recording;
    recording.id = localId;
    recording.fileURL = session / "recording.m4a";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the store is asked to queue it.
    std::ofstream(recording.fileURL) << "recorded audio";
    // 150 seconds are 2.5 minutes, which is why every row title in these tests ends in "3분".
    recording.duration = 150;
    recording.startedAt = kvz::Date(std::chrono::seconds(startSecond));
    const auto result = UploadStore::enqueue(recording, api->userId()->toStdString(), kvz::MeetingType::general,
                                             localId, std::nullopt);
    EXPECT_EQ(result.kind(), UploadStore::EnqueueResult::Kind::queued);
    return kvz::UploadQueueNaming::fileName(localId);
  }


  // What the delete question showed; answered with the button of this label once it opened.
  struct Prompt {
    QString text;
    QString informative;
    QString defaultButton;
    QString escapeButton;
  };
  // Must be called before the click that opens the question, because that click does not return
  // until the box is answered. The timer fires inside the box's own event loop, copies what it
  // shows, then clicks the button with the given label. The fields of the returned Prompt stay
  // empty until then; the timer shares ownership, so they remain valid on either side.
  static std::shared_ptr<Prompt> answerPrompt(const QString& button) {
    auto seen = std::make_shared<Prompt>();
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Returning without stopping the timer means another look 20 ms later; the name check keeps
      // other dialogs from being answered.
      if (box == nullptr || box->objectName() != "uploadDiscardPrompt") return;
      seen->text = box->text();
      seen->informative = box->informativeText();
      seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
      seen->escapeButton = box->escapeButton() ? qobject_cast<QAbstractButton*>(box->escapeButton())->text() : QString();
      for (QAbstractButton* each : box->buttons()) {
        if (each->text() == button) each->click();
      }
      timer->stop();
      // The timer is still running its own handler here, so it is deleted later from the event
      // loop, not on the spot.
      timer->deleteLater();
    });
    timer->start();
    return seen;
  }

  // Lists only rows that are not hidden, in the body's order, so one comparison covers both the
  // texts and their sequence.
  QStringList titles(const UploadSettingsBody& body) const {
    QStringList out;
    for (const auto& row : body.rows())
      if (!row.row->isHidden()) out << row.title->text();
    return out;
  }
};

TEST_F(UploadSettingsTest, EmptyStateWithoutPendingUploads) {
  UploadSettingsView view(neighbours(), QLocale("ko_KR"), QTimeZone("Asia/Seoul"));
  view.appear();
  // isHidden() reports an explicit hide, so it gives an answer even though the view has not been
  // put on screen; isVisible() would be false here in any case.
  EXPECT_FALSE(view.body()->emptyState()->isHidden());
  EXPECT_TRUE(view.body()->listCaption()->isHidden());
  EXPECT_TRUE(view.body()->rows().empty());
  picture(view, "upload-empty", false);
  picture(view, "upload-empty", true);
}

TEST_F(UploadSettingsTest, RowsInQueueOrderAndRetryReachesTheBackendAtOnce) {
  const std::string older = enqueue("20250303-140500-AAAA", 1740978300);
  const std::string newer = enqueue("20250303-150500-BBBB", 1740981900);
  UploadSettingsView view(neighbours(), QLocale("ko_KR"), QTimeZone("Asia/Seoul"));
  view.resize(500, 340);
  view.appear();
  UploadSettingsBody* body = view.body();
  // The second recording starts 3,600 seconds after the first, hence 2:05 and 3:05.
  EXPECT_EQ(titles(*body), (QStringList{"25. 3. 3. 오후 2:05, 3분", "25. 3. 3. 오후 3:05, 3분"}));
  EXPECT_TRUE(body->emptyState()->isHidden());
  EXPECT_FALSE(body->listCaption()->isHidden());
  picture(view, "upload-pending", false);
  picture(view, "upload-pending", true);

  // Drops what was logged earlier, so that the requests counted below all come after the click.
  server.clearLog();
  // Row 1 is the newer recording; a queue that ignored which row was clicked would send the older
  // one first.
  body->rows()[1].retry->click();
  ASSERT_TRUE(waitUntil([this] { return !server.requests(routes::kCreateRecording).empty(); }));
  const auto creates = server.requests(routes::kCreateRecording);
  ASSERT_FALSE(creates.empty());
  // The forced item goes first, ahead of the older one.
  EXPECT_NE(creates.front().body.find("20250303-150500-BBBB"), std::string::npos);
  // The failed attempt waits for its retry (held by the sleeper): nothing else is sent meanwhile.
  QTest::qWait(100);
  EXPECT_EQ(server.requests(routes::kCreateRecording).size(), 1u);
  EXPECT_EQ(titles(*body).size(), 2);
  uploads->stop();
  (void)older;
  (void)newer;
}

TEST_F(UploadSettingsTest, DeleteRemovesFilesAndRowButNotTheUploadInProgress) {
  // Lifts the fixture's refusal so that an upload gets as far as storing its file, where the
  // hanging reply keeps it in progress for as long as the test needs.
  server.clearScripts();
  server.scriptAlways(routes::kStoragePut, standin::StandinReply::withFault(standin::StandinReply::Fault::hang));
  const std::string first = enqueue("20250303-140500-AAAA", 1740978300);
  const std::string second = enqueue("20250303-150500-BBBB", 1740981900);
  UploadSettingsView view(neighbours(), QLocale("ko_KR"), QTimeZone("Asia/Seoul"));
  view.appear();
  UploadSettingsBody* body = view.body();
  ASSERT_EQ(titles(*body).size(), 2);

  uploads->kick();
  ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
  // The server holding a request does not yet say whose it is; the row clicked next must be the
  // one the queue reports as uploading.
  ASSERT_TRUE(waitUntil([this, &first] { return uploads->uploadingFile() == first; }));
  const std::filesystem::path folder = UploadStore::directory();

  // No answerPrompt() is waiting at this point, so a question that did open would block the click
  // instead of passing unnoticed.
  body->rows()[0].discard->click();  // held: stays, and nothing is asked
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(folder / first));
  EXPECT_EQ(titles(*body).size(), 2);

  const auto asked = answerPrompt(UploadDiscardPrompt::kDelete);
  body->rows()[1].discard->click();
  EXPECT_FALSE(asked->text.isEmpty());
  // The queue republishes its list on the next turn of the event loop.
  ASSERT_TRUE(waitUntil([&] { return titles(*body).size() == 1; }));
  EXPECT_FALSE(std::filesystem::exists(folder / second));
  // A queued item consists of two files, the recording and a .json beside it with the same name;
  // deleting has to take both.
  EXPECT_FALSE(std::filesystem::exists(folder / (second + ".json")));
  EXPECT_EQ(titles(*body), QStringList{"25. 3. 3. 오후 2:05, 3분"});
  uploads->stop();
  server.releaseHeld();
}

TEST_F(UploadSettingsTest, DeleteAsksOnceNamingTheRecordingAndRemovesItsSessionToo) {
  const std::string file = enqueue("20250303-140500-AAAA", 1740978300);
  const std::filesystem::path session = RecordingStore::sessionDirectory("20250303-140500-AAAA", false);
  UploadSettingsView view(neighbours(), QLocale("ko_KR"), QTimeZone("Asia/Seoul"));
  view.appear();
  UploadSettingsBody* body = view.body();
  ASSERT_EQ(titles(*body), QStringList{"25. 3. 3. 오후 2:05, 3분"});
  // Created before either click, so a deletion started by the cancelled question would be counted
  // as well.
  QSignalSpy discarded(uploads.get(), &UploadQueue::discarded);

  // "취소", the default and Escape, keeps everything.
  auto asked = answerPrompt(UploadDiscardPrompt::kCancel);
  body->rows()[0].discard->click();
  EXPECT_EQ(asked->text, "이 녹음을 삭제할까요?");
  EXPECT_EQ(asked->informative,
            "25. 3. 3. 오후 2:05, 3분 녹음은 아직 서버에 올라가지 않았어요. 삭제하면 이 컴퓨터에서도 지워지고 되돌릴 수 없어요.");
  EXPECT_EQ(asked->defaultButton, "취소");
  EXPECT_EQ(asked->escapeButton, "취소");
  // Leaves time for a wrongly started deletion to run before the files are checked.
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(UploadStore::directory() / file));
  EXPECT_TRUE(std::filesystem::exists(session / "recording.m4a"));
  EXPECT_EQ(titles(*body).size(), 1);

  // Each call returns a fresh Prompt, so the text compared below can only come from the second
  // question.
  asked = answerPrompt(UploadDiscardPrompt::kDelete);
  body->rows()[0].discard->click();
  EXPECT_EQ(asked->text, "이 녹음을 삭제할까요?") << "asked once more, once";
  // The signal is awaited before the files are checked. The row's removal reaches the view
  // separately and gets its own wait below.
  ASSERT_TRUE(waitUntil([&] { return discarded.count() == 1; }));
  EXPECT_FALSE(std::filesystem::exists(UploadStore::directory() / file));
  EXPECT_FALSE(std::filesystem::exists(session)) << "no recording left that a button could still offer";
  EXPECT_TRUE(UploadStore::pending().empty());
  ASSERT_TRUE(waitUntil([&] { return titles(*body).isEmpty(); }));
  EXPECT_FALSE(body->emptyState()->isHidden());
  EXPECT_TRUE(body->listCaption()->isHidden());
  uploads->stop();
}

TEST_F(UploadSettingsTest, SignedOutTheTabListsWhatWaitsForTheSignIn) {
  enqueue("20250303-140500-AAAA", 1740978300);
  // Signing out comes after queueing, since enqueue() needs the user's id, and before the view is
  // built, so the tab starts out signed out.
  auth->signOut();
  ASSERT_FALSE(auth->state().isSignedIn());
  UploadSettingsView view(neighbours(), QLocale("ko_KR"), QTimeZone("Asia/Seoul"));
  view.resize(500, 300);
  view.appear();
  UploadSettingsBody* body = view.body();
  EXPECT_EQ(titles(*body), QStringList{"25. 3. 3. 오후 2:05, 3분"});
  EXPECT_TRUE(body->emptyState()->isHidden()) << "nothing was uploaded";
  EXPECT_FALSE(body->listCaption()->isHidden());
  EXPECT_EQ(body->listCaptionText()->text(), "로그인하면 자동으로 올라가요. 그때까지 이 컴퓨터에 그대로 있어요.");
  EXPECT_TRUE(body->rows()[0].retry->isHidden()) << "nothing to retry before a sign-in";
  EXPECT_FALSE(body->rows()[0].discard->isHidden());
  picture(view, "upload-signed-out", false);
  picture(view, "upload-signed-out", true);

  // Signed in again, the queue's own list.
  signIn();
  // The checks follow without a wait, so the view must have refreshed by the time this emit
  // returns.
  emit hub.changed();
  EXPECT_EQ(titles(*body), QStringList{"25. 3. 3. 오후 2:05, 3분"});
  EXPECT_FALSE(body->rows()[0].retry->isHidden());
  EXPECT_EQ(body->listCaptionText()->text(), "올리지 못한 녹음은 지워지지 않아요. 연결되면 자동으로 다시 올라가요.");
  uploads->stop();
}

TEST_F(UploadSettingsTest, StatusLineOnlyWhileUploading) {
  UploadSettingsView view(neighbours(), QLocale("ko_KR"), QTimeZone("Asia/Seoul"));
  struct Case {
    kvz::MenuStage stage;
    std::optional<std::string> title;
    std::optional<std::string> detail;
    std::optional<QString> line;
  };
  // While uploading, the detail wins over the title: "42%" is shown alone, and the title appears
  // only when there is no detail. With neither, or in another stage, the row is hidden even if
  // texts are set.
  const Case cases[] = {
      {kvz::MenuStage::uploading, "올리는 중", "42%", "42%"},
      {kvz::MenuStage::uploading, "올리는 중", std::nullopt, "올리는 중"},
      {kvz::MenuStage::uploading, std::nullopt, std::nullopt, std::nullopt},
      {kvz::MenuStage::processing, "정리 중", "곧 끝나요", std::nullopt},
      {kvz::MenuStage::idle, "대기", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    // Starts each case from an empty model so that no text carries over. The view sees the change
    // because the rig hands out menuModel through a callable that reads it on each call.
    menuModel = kvz::MenuModel{};
    menuModel.stage = c.stage;
    menuModel.statusTitle = c.title;
    menuModel.statusDetail = c.detail;
    emit hub.changed();
    EXPECT_EQ(!view.body()->statusRow()->isHidden(), c.line.has_value());
    if (c.line) {
      EXPECT_EQ(view.body()->statusText()->text(), *c.line);
    }
  }
}

}  // namespace
}  // namespace welm::test
