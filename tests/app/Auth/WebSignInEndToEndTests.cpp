// The whole road of a web sign-in on this desktop: the browser (a double that follows the
// stand-in's redirect like a real one) lands on a "kvz:" URL, the desktop starts a second `welm`
// with it, that copy hands it to this one (the running copy), and the sign-in completes.
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

#include "API/APIClient.h"
#include "Auth/AuthController.h"
#include "Auth/CallbackBroker.h"
#include "Auth/WebAuthSession.h"
#include "ChildProcess.h"
#include "FakeSecretStore.h"
#include "LogCapture.h"
#include "Platform/SingleInstance.h"
#include "ScopedEnv.h"
#include "StandinServer.h"

using welm::AuthController;
namespace standin = welm::standin;

namespace {

// Runs `welm <url>` as the desktop's scheme handler would, with our runtime folder, and keeps its
// output (stderr folded in) and exit status. Polls so this thread's event loop keeps serving the
// primary copy meanwhile.
struct SecondStart {
  std::optional<int> status;
  std::string output;
};

SecondStart startSecondWelm(const QString& runtimeDir, const QString& url) {
  SecondStart result;
  auto child = welm::test::ChildProcess::start(
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", WELM_BINARY_DIR "/Welm/welm", url.toStdString()},
      {{"XDG_RUNTIME_DIR", runtimeDir.toStdString()}});
  if (!child) return result;
  QElapsedTimer watchdog;
  watchdog.start();
  while (!(result.status = child->wait(std::chrono::milliseconds(0))) && watchdog.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  while (const auto line = child->readLine(std::chrono::milliseconds(100))) result.output += *line + "\n";
  return result;
}

// The browser double: fetches the page without following redirects and hands the redirect target
// to the desktop, which starts a second `welm` with it.
class BrowserDouble {
 public:
  explicit BrowserDouble(QString runtimeDir) : runtimeDir_(std::move(runtimeDir)) {}

  welm::WebAuthSession::BrowserOpener opener() {
    return welm::WebAuthSession::answeringAtOnce([this](const QUrl& url) {
      QNetworkRequest request(url);
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
      QNetworkReply* reply = network_.get(request);
      QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        reply->deleteLater();
        redirects << QString::fromUtf8(reply->rawHeader("Location"));
        // Let the reply finish unwinding before this thread blocks on the second start.
        QTimer::singleShot(0, &network_, [this, target = redirects.last()] {
          secondStarts.push_back(startSecondWelm(runtimeDir_, target));
        });
      });
      return true;
    });
  }

  QStringList redirects;
  std::vector<SecondStart> secondStarts;

 private:
  QString runtimeDir_;
  QNetworkAccessManager network_;
};

class WebSignInEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    baseUrl = QString::fromStdString(server.baseUrl());
    env.set("API_BASE_URL", baseUrl.toUtf8());
    ASSERT_TRUE(primary.becomePrimary());
    QObject::connect(&primary, &welm::SingleInstance::argumentsReceived, &broker,
                     &welm::CallbackBroker::deliverArguments);
    api = std::make_unique<welm::APIClient>(
        QUrl(baseUrl),
        welm::APIClient::Storage{
            std::make_shared<welm::KeychainTokenStore>(
                std::vector<std::shared_ptr<welm::SecretStore>>{std::make_shared<welm::test::FakeSecretStore>()}),
            welm::UserDefaults(dir.filePath("defaults.conf"))});
    auth = std::make_unique<AuthController>(*api, session, QUrl(baseUrl + "/auth/authorize"));
    auth->onSignedIn = [this](const QString& id) { signedIn << id; };
  }

  void expectSignedInWithoutLeaks(const welm::test::LogCapture& log) {
    EXPECT_EQ(auth->errorMessage(), std::nullopt);
    EXPECT_FALSE(auth->working());
    EXPECT_EQ(auth->state(), AuthController::State::signedIn("standin-user-0001"));
    EXPECT_EQ(signedIn, QStringList{"standin-user-0001"});
    ASSERT_EQ(browser.secondStarts.size(), 1u);
    EXPECT_EQ(browser.secondStarts[0].status, 0);
    ASSERT_TRUE(api->token());
    const QString token = *api->token();
    EXPECT_TRUE(browser.redirects.value(0).contains(token));  // the token did travel in the URL
    EXPECT_FALSE(log.contains(token));
    EXPECT_EQ(browser.secondStarts[0].output.find(token.toStdString()), std::string::npos)
        << browser.secondStarts[0].output;
  }

  standin::StandinServer server;
  QString baseUrl;
  QTemporaryDir runtime;
  QTemporaryDir dir;
  welm::test::ScopedEnv env;
  welm::SingleInstance primary{runtime.path() + "/welm"};
  welm::CallbackBroker broker;
  BrowserDouble browser{runtime.path()};
  welm::WebAuthSession session{broker, browser.opener()};
  std::unique_ptr<welm::APIClient> api;
  std::unique_ptr<AuthController> auth;
  QStringList signedIn;
};

TEST_F(WebSignInEndToEnd, AppleSignInCompletesThroughASecondStart) {
  welm::test::LogCapture log;
  QCoro::waitFor(auth->perform([this] { return auth->signInWithApple(); }));
  expectSignedInWithoutLeaks(log);
  EXPECT_TRUE(browser.redirects.value(0).startsWith("kvz://cb?state="));
  const auto authorize = server.requests(standin::routes::kAppleAuthorize);
  ASSERT_EQ(authorize.size(), 1u);
  EXPECT_EQ(authorize[0].query.find("redirect_uri")->second, baseUrl.toStdString() + "/v1/auth/apple/callback");
}

TEST_F(WebSignInEndToEnd, GoogleSignInCompletesThroughASecondStart) {
  welm::test::LogCapture log;
  QCoro::waitFor(auth->perform([this] { return auth->signInWithGoogle(); }));
  expectSignedInWithoutLeaks(log);
}

TEST_F(WebSignInEndToEnd, CallbackWithoutWaiterIsIgnored) {
  welm::test::LogCapture log;
  const SecondStart second = startSecondWelm(runtime.path(), "kvz://cb?state=x&token=UNASKED-TOKEN");
  EXPECT_EQ(second.status, 0);
  // The hand-over is confirmed before the running copy looks at it.
  QElapsedTimer watchdog;
  watchdog.start();
  while (!log.contains("no sign-in is waiting") && watchdog.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(log.contains("no sign-in is waiting"));
  EXPECT_FALSE(log.contains("UNASKED-TOKEN"));
  EXPECT_EQ(auth->state(), AuthController::State::signedOut());
  EXPECT_FALSE(api->token());
  EXPECT_TRUE(server.requests(standin::routes::kMe).empty());
}

}  // namespace
