#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "Auth/CallbackBroker.h"
#include "Auth/WebAuthSession.h"

using welm::CallbackBroker;
using welm::WebAuthSession;
using Kind = WebAuthSession::Result::Kind;

namespace {

// A browser double that records what it was asked to open and can answer with a callback.
struct FakeBrowser {
  QList<QUrl> opened;
  bool opens = true;
  std::function<void(const QUrl&)> then;

  WebAuthSession::BrowserOpener opener() {
    return [this](const QUrl& url) {
      opened << url;
      if (opens && then) QTimer::singleShot(0, [this, url] { then(url); });
      return opens;
    };
  }
};

TEST(WebAuthSession, OpensOnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://appleid.example/auth/authorize?x=1", true},
      {"http://127.0.0.1:8080/authorize", true},
      {"http://[::1]:8080/authorize", true},
      {"http://localhost:8080/authorize", true},
      {"http://accounts.example/authorize", false},
      {"http://127.0.0.1.example/authorize", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:///nohost", false},
      {"", false},
  };
  for (const Case& c : cases) {
    CallbackBroker broker;
    FakeBrowser browser;
    browser.then = [&broker](const QUrl&) { broker.deliver(QUrl("kvz://cb?token=T")); };
    WebAuthSession session(broker, browser.opener());
    const auto result = QCoro::waitFor(session.authorize(QUrl(c.url), "kvz"));
    EXPECT_EQ(result.kind, c.openable ? Kind::callback : Kind::failed) << c.url;
    EXPECT_EQ(browser.opened.size(), c.openable ? 1 : 0) << c.url;
    if (!c.openable) {
      EXPECT_EQ(result.message, QString::fromUtf8(WebAuthSession::kOpenFailedText));
    }
    EXPECT_FALSE(broker.isWaiting());
  }
}

TEST(WebAuthSession, RefusesCallbackSchemesTheDesktopDoesNotRouteToUs) {
  for (const char* scheme : {"com.example.app", "https", "", "kvz2"}) {
    CallbackBroker broker;
    FakeBrowser browser;
    WebAuthSession session(broker, browser.opener());
    const auto result = QCoro::waitFor(session.authorize(QUrl("https://a.example/x"), scheme));
    EXPECT_EQ(result.kind, Kind::failed) << scheme;
    EXPECT_TRUE(browser.opened.isEmpty()) << scheme;
  }
}

TEST(WebAuthSession, ReturnsTheCallbackUrl) {
  CallbackBroker broker;
  FakeBrowser browser;
  browser.then = [&broker](const QUrl&) {
    broker.deliver(QUrl("https://evil.example/?token=X"));  // never reaches the sign-in
    broker.deliver(QUrl("kvz://cb?state=abc&token=T"));
  };
  WebAuthSession session(broker, browser.opener());
  const auto result = QCoro::waitFor(session.authorize(QUrl("https://a.example/authorize?s=1"), "kvz"));
  ASSERT_EQ(result.kind, Kind::callback);
  EXPECT_EQ(result.callback, QUrl("kvz://cb?state=abc&token=T"));
  EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://a.example/authorize?s=1")});
}

TEST(WebAuthSession, BrowserThatCannotOpenFailsAtOnce) {
  CallbackBroker broker;
  FakeBrowser browser;
  browser.opens = false;
  WebAuthSession session(broker, browser.opener());
  const auto result = QCoro::waitFor(session.authorize(QUrl("https://a.example/"), "kvz"));
  EXPECT_EQ(result.kind, Kind::failed);
  EXPECT_EQ(result.message, QString::fromUtf8("로그인 페이지를 열지 못했어요."));
  EXPECT_FALSE(broker.isWaiting());
}

TEST(WebAuthSession, NewerSignInCancelsTheOlderWithoutMessage) {
  CallbackBroker broker;
  FakeBrowser browser;
  WebAuthSession session(broker, browser.opener());
  auto first = session.authorize(QUrl("https://a.example/1"), "kvz");
  browser.then = [&broker](const QUrl&) { broker.deliver(QUrl("kvz://cb?token=2")); };
  const auto second = QCoro::waitFor(session.authorize(QUrl("https://a.example/2"), "kvz"));
  const auto older = QCoro::waitFor(first);
  EXPECT_EQ(older.kind, Kind::cancelled);
  EXPECT_TRUE(older.message.isEmpty());
  EXPECT_EQ(second.callback, QUrl("kvz://cb?token=2"));
}

TEST(WebAuthSession, UnfinishedSignInEndsWithTheNotFinishedText) {
  CallbackBroker broker(std::chrono::milliseconds(30));
  FakeBrowser browser;
  WebAuthSession session(broker, browser.opener());
  const auto result = QCoro::waitFor(session.authorize(QUrl("https://a.example/"), "kvz"));
  EXPECT_EQ(result.kind, Kind::failed);
  EXPECT_EQ(result.message, QString::fromUtf8("로그인이 끝나지 않았어요."));
}

}  // namespace
