#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "API/TransportError.h"
#include "AwaitTask.h"
#include "ClientFixture.h"
#include "ScopedEnv.h"
#include "Upload/StoragePut.h"
#include "Upload/StoragePutError.h"
#include "Upload/UploadProgressReporter.h"
#include "UploadTestSupport.h"

namespace {

using namespace std::chrono_literals;
using welm::CancelToken;
using welm::StoragePut;
using welm::StoragePutError;
using welm::TransportError;
using welm::standin::StandinReply;
namespace routes = welm::standin::routes;
using welm::test::await;
using welm::test::awaitError;
namespace fs = std::filesystem;

class StoragePutTest : public welm::test::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    if (HasFatalFailure()) return;
    await(client->adoptToken(QString::fromStdString(server.model().issueToken())));
    ASSERT_TRUE(dir.isValid());
    server.clearLog();
  }

  // A recording the stand-in expects audio for; returns its presigned storage address.
  QString storageAddress() {
    const auto created = await(client->createRecording(kvz::RecordingSource::online, kvz::MeetingType::general,
                                                       std::nullopt, std::nullopt, std::nullopt));
    recordingId = created.recordingId;
    server.clearLog();
    return QString::fromStdString(created.uploadUrl);
  }

  fs::path audioFile(const std::string& bytes) {
    const fs::path file = fs::path(dir.path().toStdString()) / "pending-a.m4a";
    welm::test::writeAll(file, bytes);
    return file;
  }

  QCoro::Task<void> put(fs::path file, QString address, StoragePut::Options options = {}, CancelToken cancel = {}) {
    return StoragePut::put(std::move(file), std::move(address), std::move(options), std::move(cancel));
  }

  QTemporaryDir dir;
  std::string recordingId;
};

TEST_F(StoragePutTest, SendsTheFileWithItsLengthAndOnlyTheContentTypeOfOurOwn) {
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  const fs::path file = audioFile(bytes);
  std::vector<double> fractions;
  StoragePut::Options options;
  options.progress = [&fractions](double f) { fractions.push_back(f); };
  await(put(file, storageAddress(), options));

  const auto puts = server.requests(routes::kStoragePut);
  ASSERT_EQ(puts.size(), 1u);
  const auto& request = puts[0];
  EXPECT_EQ(request.header("content-type"), "audio/mp4");
  EXPECT_EQ(request.header("content-length"), std::to_string(bytes.size()));
  // Nothing else: no Authorization (the client holds a token all the same), no chunked encoding,
  // no Expect, Accept or agent of ours.
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"content-length", "content-type", "host"}));
  const auto stored = server.model().recording(recordingId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->uploadedBytes, bytes.size());
  EXPECT_EQ(stored->uploadSha256,
            QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString());

  ASSERT_FALSE(fractions.empty());
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_EQ(fractions.back(), 1.0);
  EXPECT_GE(fractions.front(), 0.0);
}

TEST_F(StoragePutTest, AnswersOutside2xxBecomeTheirStatusAndRedirectsAreNotFollowed) {
  const fs::path file = audioFile("audio");
  const QString address = storageAddress();

  server.script(routes::kStoragePut, StandinReply::answer(204, "", "text/plain"));
  EXPECT_NO_THROW(await(put(file, address)));

  StandinReply moved = StandinReply::answer(307, "", "text/plain");
  moved.headers = {{"Location", server.baseUrl() + "/storage/elsewhere.m4a"}};
  server.script(routes::kStoragePut, moved);
  server.clearLog();
  auto error = awaitError<StoragePutError>(put(file, address));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus(), 307);
  EXPECT_EQ(server.requests().size(), 1u) << "the redirect was followed";

  // A signature the storage does not accept.
  QString forged = address;
  forged.replace(QLatin1String("X-Standin-Signature="), QLatin1String("X-Standin-Signature=00"));
  error = awaitError<StoragePutError>(put(file, forged));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus(), 403);
}

TEST_F(StoragePutTest, RefusesAddressesThatAreNoHttpUrlsBeforeSendingAnything) {
  const fs::path file = audioFile("audio");
  const fs::path target = fs::path(dir.path().toStdString()) / "written-by-upload";
  for (const QString& address : {QString::fromStdString("file://" + target.string()), QStringLiteral("ftp://127.0.0.1/x"),
                                 QStringLiteral("not a url at all"), QStringLiteral("/storage/relative.m4a"),
                                 QStringLiteral("http:///no-host"), QString()}) {
    const auto error = awaitError<StoragePutError>(put(file, address));
    ASSERT_TRUE(error) << address.toStdString();
    EXPECT_EQ(error->httpStatus(), std::nullopt) << address.toStdString();
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(StoragePutTest, TargetDropsCredentialsAndFollowsTheDevelopmentStorageBase) {
  EXPECT_EQ(StoragePut::target("https://user:secret@storage.example/b/k?sig=1"),
            QUrl("https://storage.example/b/k?sig=1"));
  EXPECT_EQ(StoragePut::target("HTTPS://storage.example/k"), QUrl("https://storage.example/k"));

  // The signed path and query reach the development server unchanged.
  const QString address = storageAddress();
  QString production = address;
  production.replace(QString::fromStdString(server.baseUrl()), QLatin1String("https://storage.example.invalid"));
  welm::test::ScopedEnv env("WELM_DEV_STORAGE_BASE", QByteArray::fromStdString(server.baseUrl()));
  await(put(audioFile("audio"), production));
  const auto puts = server.requests(routes::kStoragePut);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(QString::fromStdString(server.baseUrl() + puts[0].target), address);
}

TEST_F(StoragePutTest, MissingFileAndBrokenConnectionHaveNoStatus) {
  const QString address = storageAddress();
  auto error = awaitError<StoragePutError>(put(fs::path(dir.path().toStdString()) / "gone.m4a", address));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus(), std::nullopt);
  EXPECT_TRUE(server.requests().empty());

  server.script(routes::kStoragePut, StandinReply::withFault(StandinReply::Fault::dropConnection));
  error = awaitError<StoragePutError>(put(audioFile("audio"), address));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus(), std::nullopt);

  server.script(routes::kStoragePut, StandinReply::withFault(StandinReply::Fault::hang));
  StoragePut::Options quick;
  quick.timeout = 300ms;
  error = awaitError<StoragePutError>(put(audioFile("audio"), address, quick));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus(), std::nullopt);
}

TEST_F(StoragePutTest, CancelMidTransferAbortsAtOnce) {
  // A peer that takes the connection and never reads: the body stalls once the buffers are full.
  QTcpServer stalled;
  ASSERT_TRUE(stalled.listen(QHostAddress::LocalHost));
  QTcpSocket* peer = nullptr;
  QObject::connect(&stalled, &QTcpServer::newConnection, [&] {
    peer = stalled.nextPendingConnection();
    peer->setReadBufferSize(1);
  });
  const fs::path file = audioFile(std::string(64 * 1024 * 1024, 'a'));
  const QString address = QStringLiteral("http://127.0.0.1:%1/storage/k?sig=1").arg(stalled.serverPort());

  CancelToken cancel;
  std::vector<double> fractions;
  StoragePut::Options options;
  options.progress = [&fractions](double f) { fractions.push_back(f); };
  auto outcome = std::make_shared<welm::test::detail::TaskOutcome<void>>();
  auto running = welm::test::detail::settle(put(file, address, options, cancel), outcome);
  // Wait until part of the body has gone out.
  QElapsedTimer waited;
  waited.start();
  while ((fractions.empty() || fractions.back() <= 0.0) && waited.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_FALSE(fractions.empty()) << "no part of the body was sent";
  ASSERT_LT(fractions.back(), 1.0);
  ASSERT_FALSE(outcome->done);

  // The peer never reads and the time limit is hours away, so only the cancel can end the upload;
  // the wait is a safety net, not a measure.
  QElapsedTimer sinceCancel;
  sinceCancel.start();
  cancel.cancel();
  while (!outcome->done && sinceCancel.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(outcome->done);
  try {
    std::rethrow_exception(outcome->error);
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), TransportError::Kind::cancelled);
  } catch (...) {
    ADD_FAILURE() << "cancel did not end as cancelled";
  }
}

TEST(UploadProgressReporter, ReportsOnlyWhenTheTotalIsKnown) {
  struct Case {
    std::int64_t sent;
    std::int64_t total;
    std::optional<double> reported;
  };
  const std::vector<Case> cases = {{0, 100, 0.0}, {50, 200, 0.25}, {200, 200, 1.0},
                                   {10, 0, std::nullopt}, {10, -1, std::nullopt}};
  for (const Case& c : cases) {
    std::optional<double> reported;
    welm::UploadProgressReporter([&reported](double f) { reported = f; }).bytesSent(c.sent, c.total);
    EXPECT_EQ(reported, c.reported) << c.sent << "/" << c.total;
  }
}

}  // namespace
