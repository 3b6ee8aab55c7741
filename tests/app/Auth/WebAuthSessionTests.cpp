#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTemporaryDir>

#include "Auth/CallbackBroker.h"
#include "Auth/WebAuthSession.h"
#include "BrowserStandin.h"
#include "Platform/CancelToken.h"
#include "ScopedEnv.h"

using welm::CallbackBroker;
using welm::WebAuthSession;
using Kind = WebAuthSession::Result::Kind;

namespace {

// A browser double that records what it was asked to open and can answer with a callback.
struct FakeBrowser {
  QList<QUrl> opened;
  bool opens = true;
  // Left empty, the page counts as opened but no callback follows, which is how tests get an
  // attempt that stays pending.
  std::function<void(const QUrl&)> then;

  // The returned opener captures this double by pointer, so the double must outlive the session
  // and any timer still queued. The tests declare it before the session for that reason.
  WebAuthSession::BrowserOpener opener() {
    return WebAuthSession::answeringAtOnce([this](const QUrl& url) {
      opened << url;
      // The zero timer runs after the opener has returned, so the session gets its "opened" answer
      // before the callback arrives. The URL is captured by value because the reference may be
      // gone by then.
      if (opens && then) QTimer::singleShot(0, [this, url] { then(url); });
      return opens;
    });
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
    // A count of 0 shows that a refused address is turned down before the browser is asked, not
    // after a failed opening.
    EXPECT_EQ(browser.opened.size(), c.openable ? 1 : 0) << c.url;
    if (!c.openable) {
      EXPECT_EQ(result.message, QString::fromUtf8(WebAuthSession::kOpenFailedText));
    }
    EXPECT_FALSE(broker.isWaiting());
  }
}

TEST(WebAuthSession, RefusesCallbackSchemesTheDesktopDoesNotRouteToUs) {
  // "kvz2" guards against a prefix match on "kvz", and "https" shows that being a well-known
  // scheme is not enough.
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
  // Both deliveries happen in one timer call, the foreign one first. If that one ended the wait,
  // the result would carry its URL instead of the "kvz:" one.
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
  // The wording is spelled out instead of taken from a constant, so a change to the text shown to
  // users fails here.
  EXPECT_EQ(result.message, QString::fromUtf8("로그인 페이지를 열지 못했어요."));
  EXPECT_FALSE(broker.isWaiting());
}

TEST(WebAuthSession, NewerSignInCancelsTheOlderWithoutMessage) {
  CallbackBroker broker;
  FakeBrowser browser;
  WebAuthSession session(broker, browser.opener());
  // The task is kept without waiting for it, because nothing will answer it: the callback is set
  // only on the next line, for the second attempt.
  auto first = session.authorize(QUrl("https://a.example/1"), "kvz");
  browser.then = [&broker](const QUrl&) { broker.deliver(QUrl("kvz://cb?token=2")); };
  const auto second = QCoro::waitFor(session.authorize(QUrl("https://a.example/2"), "kvz"));
  const auto older = QCoro::waitFor(first);
  EXPECT_EQ(older.kind, Kind::cancelled);
  EXPECT_TRUE(older.message.isEmpty());
  EXPECT_EQ(second.callback, QUrl("kvz://cb?token=2"));
}

TEST(WebAuthSession, UnfinishedSignInEndsWithTheNotFinishedText) {
  // The broker's wait is cut to 30 ms. The page opens and no callback comes, so only this limit
  // can end the attempt.
  CallbackBroker broker(std::chrono::milliseconds(30));
  FakeBrowser browser;
  WebAuthSession session(broker, browser.opener());
  const auto result = QCoro::waitFor(session.authorize(QUrl("https://a.example/"), "kvz"));
  EXPECT_EQ(result.kind, Kind::failed);
  EXPECT_EQ(result.message, QString::fromUtf8("로그인이 끝나지 않았어요."));
}

TEST(WebAuthSession, ACancelEndsOnlyItsOwnAttempt) {
  CallbackBroker broker;
  FakeBrowser browser;
  WebAuthSession session(broker, browser.opener());

  const welm::CancelToken early;
  early.cancel();
  EXPECT_EQ(QCoro::waitFor(session.authorize(QUrl("https://a.example/0"), "kvz", early)).kind, Kind::cancelled);
  EXPECT_TRUE(browser.opened.isEmpty()) << "cancelled before the start: nothing opens";

  const welm::CancelToken first;
  auto older = session.authorize(QUrl("https://a.example/1"), "kvz", first);
  first.cancel();
  EXPECT_EQ(QCoro::waitFor(older).kind, Kind::cancelled);
  EXPECT_FALSE(broker.isWaiting());

  // An attempt a newer one replaced: cancelling it later leaves the newer wait alone.
  const welm::CancelToken replaced;
  auto third = session.authorize(QUrl("https://a.example/3"), "kvz", replaced);
  // Starting the fourth attempt is what ends the third, whose token has not been cancelled yet.
  auto fourth = session.authorize(QUrl("https://a.example/4"), "kvz");
  EXPECT_EQ(QCoro::waitFor(third).kind, Kind::cancelled);
  replaced.cancel();
  EXPECT_TRUE(broker.isWaiting());
  // Only the fourth attempt is still waiting, so this callback must reach it, even after the late
  // cancel.
  broker.deliver(QUrl("kvz://cb?token=4"));
  EXPECT_EQ(QCoro::waitFor(fourth).callback, QUrl("kvz://cb?token=4"));
}

// The desktop's opener: xdg-open with the browser stand-in as the default browser. xdg-open is a
// shell script that can take seconds on a busy machine, so the browsers that end get an answer
// time far above that (the opener answers as soon as xdg-open exits), and the one that stays does
// so until the test ends. xdg-open may hand the page over after the opener answered: each case
// waits for it before its stand-in's folders go.
TEST(WebAuthSession, TheDesktopOpenerAnswersByHowTheBrowserEnded) {
  struct Case {
    const char* what;
    int exitStatus;
    bool stays;
    bool opened;
  };
  const Case cases[] = {
      {"took the page", 0, false, true},
      {"cannot open anything", 3, false, false},
      // A browser's first window can keep xdg-open running; that is an open page, left running.
      {"stays in the foreground", 0, true, true},
  };
  constexpr std::chrono::seconds kBusyMachine{120};
  // The escaped space and the "&" are the parts that a shell script or a decoding step could
  // damage on the way to the browser.
  const QUrl page("https://accounts.example/authorize?state=a%20b&x=1");
  for (const Case& c : cases) {
    welm::test::BrowserStandin browser;
    ASSERT_TRUE(browser.install());
    browser.exitWith(c.exitStatus);
    if (c.stays) browser.stayFor(static_cast<int>(kBusyMachine.count()) * 2);
    QElapsedTimer clock;
    clock.start();
    const auto answerTime = c.stays ? WebAuthSession::kOpenerAnswerTime : std::chrono::milliseconds(kBusyMachine);
    const bool opened = WebAuthSession::defaultOpener(answerTime)(page).result();
    EXPECT_EQ(opened, c.opened) << c.what;
    if (c.stays) {
      EXPECT_LT(clock.elapsed(), 60000) << c.what << ": answered by its time, not by the browser's end";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.opened().isEmpty(); }, 60000)) << c.what;
    EXPECT_EQ(browser.opened(), QStringList{page.toString(QUrl::FullyEncoded)}) << c.what << ": one argument, as sent";
  }
  // Without xdg-open there is nothing to open with.
  QTemporaryDir empty;
  // Must come after the loop, whose cases need the real PATH to find xdg-open.
  welm::test::ScopedEnv path("PATH", empty.path().toUtf8());
  EXPECT_FALSE(WebAuthSession::defaultOpener()(page).result());
}

}  // namespace
