// The sign-in window offscreen: the real window, account controller and client against the
// stand-in, web sign-ins through the session with a browser double.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "API/APIClient.h"
#include "Auth/AuthController.h"
#include "Auth/CallbackBroker.h"
#include "Auth/PairingCodeField.h"
#include "Auth/SignInAccountLine.h"
#include "Auth/SignInBody.h"
#include "Auth/SignInSuccessView.h"
#include "Auth/SignInView.h"
#include "Auth/SignInWindowController.h"
#include "Auth/WebAuthSession.h"
#include "Design/WelmAppearance.h"
#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "FakeSecretStore.h"
#include "KVZCore/Account/PairingCodeInput.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "LogCapture.h"
#include "StandinServer.h"

namespace welm {
namespace {

namespace routes = standin::routes;
using Reply = standin::StandinReply;
using Page = SignInSnapshot::Page;

// Expected under the form when the server answers a pairing with pairing_code_invalid. The
// comparisons are exact, so a change of wording in the app has to be made here too.
const QString kInvalid = "코드가 맞지 않거나 시간이 지났어요. 폰에서 새 코드를 받아주세요.";

// Runs the event loop on this thread until the condition holds or the time is up. Replies, timers
// and the window live on the same thread, so blocking here instead would keep the awaited change
// from ever happening.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Asked once more after the loop, so a condition that came true during the last pass still
  // counts even when the time has run out.
  return done();
}

// Outside a running event loop, processEvents() alone leaves deleteLater() objects alive, so their
// deletion events are sent explicitly. The second call handles whatever those deletions queued.
// Checks that a window is really gone need this first.
void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Types `text` as one key event, as a keyboard layout or a character picker delivers it.
void typeText(QWidget* widget, const QString& text) {
  // Key code 0 stands for no particular key; the text alone carries the input. QTest::keyClicks
  // would send one event per QChar and so could not deliver an emoji of two UTF-16 units whole.
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
}

// The browser: records what it was asked to open; follows the page to its "kvz:" callback, cancels
// the sign-in, cannot open anything, or opens the page and never comes back.
class BrowserDouble {
 public:
  enum class Mode { follow, cancel, refuse, stay };

  explicit BrowserDouble(CallbackBroker& broker) : broker_(broker) {}

  // The returned opener captures this object, so the double must outlive the session holding it.
  // The mode is read at every opening, which lets a test switch it between attempts although the
  // session was built long before.
  WebAuthSession::BrowserOpener opener() {
    return WebAuthSession::answeringAtOnce([this](const QUrl& url) {
      // Recorded before the mode is looked at, so a refused opening counts as well.
      // UnfinishedWebSignInsStayOnTheForm waits for exactly that entry.
      opened << url;
      if (mode == Mode::refuse) return false;
      if (mode == Mode::stay) return true;
      if (mode == Mode::cancel) {
        // Queued rather than called directly: the opener first returns true, and the cancellation
        // arrives from the event loop, as it would from a user. With network_ as context, the call
        // is dropped if the double is destroyed first.
        QTimer::singleShot(0, &network_, [this] { broker_.cancel(); });
        return true;
      }
      QNetworkRequest request(url);
      // The redirect leads to a "kvz:" address, which a network manager cannot fetch. Following is
      // therefore turned off, and the target is read from the Location header of the first answer.
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
      QNetworkReply* reply = network_.get(request);
      QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        // Deletion waits for the event loop, so the header can still be read on the next line.
        reply->deleteLater();
        broker_.deliver(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
      });
      return true;
    });
  }

  Mode mode = Mode::follow;
  QList<QUrl> opened;

 private:
  CallbackBroker& broker_;
  QNetworkAccessManager network_;
};

// Wires the real controller, client and window to a local server, with the browser and the secret
// store replaced. Unlike a fixture that opens its window in SetUp, this one leaves it to the test
// to call open(), so accounts and replies can be prepared first.
class SignInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    baseUrl = QString::fromStdString(server.baseUrl());
    // The token goes to the fake store and the defaults to a file in this test's temporary folder,
    // so neither the user's keyring nor their settings are touched and tests do not see each
    // other's sign-ins.
    api = std::make_unique<APIClient>(
        QUrl(baseUrl), APIClient::Storage{std::make_shared<KeychainTokenStore>(
                                              std::vector<std::shared_ptr<SecretStore>>{secrets}),
                                          UserDefaults(dir.filePath("defaults.conf"))});
    // The controller is built after the client's token load has ended, so no load is still under
    // way when a test starts.
    QCoro::waitFor(api->tokenLoaded());
    auth = std::make_unique<AuthController>(*api, session, QUrl(baseUrl + "/auth/authorize"));
  }

  void TearDown() override {
    // The window goes first and its deferred deletions run while the controller and client it was
    // shown with still exist.
    windows.reset();
    flushDeletes();
  }

  // Can be called repeatedly in a test. Depending on how the window was last closed, the same
  // window comes back or a new one is built, so pointers to its widgets should be fetched again
  // afterwards.
  void open() {
    windows->show(*auth, [this] { ++recordings; });
    ASSERT_TRUE(windows->window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows->window()));
    QCoreApplication::processEvents();  // the field's queued focus request
  }

  // Looked up on every call because leaving the success page drops the window and the next open()
  // brings another body. It needs an open() beforehand.
  SignInBody* body() const { return windows->view()->body(); }
  PairingCodeField* field() const { return body()->codeField(); }
  const SignInSnapshot& shown() const { return body()->snapshot(); }

  void press(Qt::Key key) { QTest::keyClick(field(), key); }

  // True at once when nothing is running. After triggering a sign-in, first wait for a sign that
  // it started or ended, such as a request or an error message; otherwise this may return before
  // the attempt has begun.
  bool waitIdle() {
    return waitUntil([this] { return !auth->working(); });
  }

  standin::StandinServer server;
  QString baseUrl;
  QTemporaryDir dir;
  std::shared_ptr<test::FakeSecretStore> secrets = std::make_shared<test::FakeSecretStore>();
  // The order of these members matters: the session is initialised from the broker and the browser
  // double, so both must be declared above it, and they are then destroyed after it.
  CallbackBroker broker;
  BrowserDouble browser{broker};
  WebAuthSession session{broker, browser.opener()};
  std::unique_ptr<APIClient> api;
  std::unique_ptr<AuthController> auth;
  std::unique_ptr<SignInWindowController> windows = std::make_unique<SignInWindowController>();
  // Counts calls of the callback given to show(), which is how the tests see that the success page
  // asked for a recording.
  int recordings = 0;
};

TEST_F(SignInWindow, TheWindowIsTheFixedSizeFormWithItsTitle) {
  open();
  QWidget* window = windows->window();
  EXPECT_EQ(window->windowTitle(), "웰름(Welm) 로그인");
  EXPECT_EQ(window->width(), 380);
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
  // The window is as tall as its content needs at the fixed width of 380. Later tests repeat this
  // check whenever a row appears or goes.
  EXPECT_EQ(window->height(), body()->heightForWidth(380));
  EXPECT_EQ(shown().page, Page::form);
  EXPECT_TRUE(field()->text().isEmpty());
  EXPECT_EQ(field()->placeholderText(), "ABCD-EFGH");
  EXPECT_EQ(field()->height(), 22);
  EXPECT_TRUE(field()->hasFocus());
  EXPECT_FALSE(body()->connectButton()->isEnabled());
  EXPECT_FALSE(body()->progress()->isVisible());
  EXPECT_FALSE(body()->errorText()->isVisible());
  EXPECT_TRUE(body()->appleButton()->label().symbol.isEmpty());  // a vendor's logo we do not draw
  EXPECT_EQ(body()->googleButton()->label().symbol, "globe");
}

TEST_F(SignInWindow, TypingGoesThroughTheCodeRule) {
  open();
  QTest::keyClicks(field(), "abcde");
  // The rule upper-cases and puts a dash after the fourth character: five typed letters become
  // "ABCD-E", six positions long, which is where the caret must be.
  EXPECT_EQ(field()->text(), "ABCD-E");
  EXPECT_EQ(field()->cursorPosition(), 6);
  EXPECT_EQ(shown().codeText, "ABCD-E");
  EXPECT_EQ(shown().caret, 6);

  // Backspace right after the dash takes the letter in front of it.
  field()->setCursorPosition(5);
  press(Qt::Key_Backspace);
  EXPECT_EQ(field()->text(), "ABCE");
  // Position 5 in "ABCD-E" lies behind the dash. Removing D leaves four characters, which need no
  // dash, and the caret ends up behind C, at 3.
  EXPECT_EQ(field()->cursorPosition(), 3);
  EXPECT_FALSE(body()->connectButton()->isEnabled());

  field()->clear();
  // Lower case and a space instead of a dash: pasted text must pass through the same rule as typed
  // text. Eight characters and the dash put the caret at 9.
  QGuiApplication::clipboard()->setText("abcd efgh");
  QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field()->text(), "ABCD-EFGH");
  EXPECT_EQ(field()->cursorPosition(), 9);
  EXPECT_TRUE(body()->connectButton()->isEnabled());
}

TEST_F(SignInWindow, CharactersOfSeveralUnitsMidCodeKeepTheCaretExact) {
  struct Case {
    const char* what;
    QString inserted;
  };
  const Case cases[] = {
      {"a Hangul syllable", "한"},
      {"an emoji of two UTF-16 units", QString::fromUtf8("😀")},
      {"a combining mark", QString::fromUtf8("\u0301")},
      {"a letter", "z"},
  };
  open();
  for (const Case& c : cases) {
    field()->clear();
    QTest::keyClicks(field(), "abcde");
    field()->setCursorPosition(2);
    // The raw line edit content just after the insertion and before the rule has run: the new text
    // sits at position 2 of "ABCD-E".
    const QString typed = QString("AB") + c.inserted + "CD-E";
    // The rule counts the caret in characters, Qt in UTF-16 units. For the emoji, unit position 2
    // + 2 = 4 is character 3; for the combining mark, position 3 is character 2, since the mark
    // belongs to the B.
    const int caret = PairingCodeField::charactersBefore(typed, 2 + static_cast<int>(c.inserted.size()));
    // The expectation comes from the rule itself rather than from literals, so this test covers
    // the field's conversions and how it applies the result, not what the rule decides for each
    // input.
    const auto expected = kvz::PairingCodeInput::edit("ABCD-E", typed.toStdString(), caret);
    typeText(field(), c.inserted);
    const QString text = QString::fromStdString(expected.text);
    EXPECT_EQ(field()->text(), text) << c.what;
    EXPECT_EQ(field()->cursorPosition(), PairingCodeField::utf16Position(text, expected.caret)) << c.what;
    EXPECT_EQ(shown().codeText, text) << c.what;
    // The snapshot keeps the caret in characters, while the field's cursorPosition() above is in
    // UTF-16 units. The two may differ for the same place in a text.
    EXPECT_EQ(shown().caret, expected.caret) << c.what;
  }
  // The conversions themselves, on a text with both kinds of width.
  const QString mixed = QString::fromUtf8("A😀e\u0301B");
  // The units are A at 0, the emoji at 1 and 2, e at 3, its accent at 4 and B at 5. Three units
  // therefore hold two characters, and five units hold three.
  EXPECT_EQ(PairingCodeField::charactersBefore(mixed, 3), 2);
  EXPECT_EQ(PairingCodeField::charactersBefore(mixed, 5), 3);
  EXPECT_EQ(PairingCodeField::utf16Position(mixed, 3), 5);
  // A position past the last character is clamped to the end, here 6 units.
  EXPECT_EQ(PairingCodeField::utf16Position(mixed, 9), 6);
}

TEST_F(SignInWindow, ReturnWithSevenCharactersDoesNothing) {
  open();
  QTest::keyClicks(field(), "abcdefg");
  press(Qt::Key_Return);
  // Gives a wrongly sent request time to reach the server; checking immediately would pass even if
  // one were on its way.
  QTest::qWait(50);
  EXPECT_TRUE(server.requests(routes::kDevicePair).empty());
  EXPECT_TRUE(browser.opened.isEmpty());
  EXPECT_EQ(auth->errorMessage(), std::nullopt);
  EXPECT_FALSE(body()->errorText()->isVisible());
  EXPECT_EQ(field()->text(), "ABCD-EFG");
}

TEST_F(SignInWindow, ReturnWithEightSendsOnePairingWhileTheFormStaysUsable) {
  open();
  // The server holds this request until releaseHeld(), which keeps the form in its working state
  // long enough to be examined. Once released, the pairing succeeds.
  Reply held = Reply::withFault(Reply::Fault::hang);
  server.script(routes::kDevicePair, held);
  QTest::keyClicks(field(), "abcd-efgh");
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return server.requests(routes::kDevicePair).size() == 1; }));
  EXPECT_TRUE(auth->working());
  EXPECT_FALSE(body()->connectButton()->isEnabled());
  EXPECT_TRUE(body()->progress()->isVisible());
  EXPECT_TRUE(body()->appleButton()->isEnabled());
  EXPECT_TRUE(body()->googleButton()->isEnabled());
  EXPECT_TRUE(browser.opened.isEmpty());
  const auto requests = server.requests(routes::kDevicePair);
  // The dash is only for display. The request carries the eight upper-case characters without it.
  EXPECT_EQ(requests[0].body, R"({"code":"ABCDEFGH"})");
  server.releaseHeld();
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(waitUntil([this] { return shown().page == Page::success; }));
  EXPECT_EQ(server.requests(routes::kDevicePair).size(), 1u);
}

TEST_F(SignInWindow, ErrorsShowUnderTheFormAndKeepTheCode) {
  struct Case {
    const char* what;
    std::optional<Reply> reply;  // none: the stand-in is stopped
    QString text;
  };
  const Case cases[] = {
      {"invalid code", Reply::answer(400, R"({"error":"pairing_code_invalid"})"), kInvalid},
      {"rate limited", Reply::answer(429, R"({"error":"rate_limited"})"), "잠시 뒤에 다시 해주세요."},
      {"server error", Reply::answer(500, R"({"error":"internal"})"), "로그인에 실패했어요. 잠시 뒤에 다시 해주세요."},
      {"stand-in stopped", std::nullopt, "로그인에 실패했어요. 잠시 뒤에 다시 해주세요."},
  };
  open();
  QTest::keyClicks(field(), "abcdefgh");
  for (const Case& c : cases) {
    if (c.reply) {
      server.script(routes::kDevicePair, *c.reply);
    } else {
      // Nothing starts the server again, so this case has to stay the last one in the table.
      server.stop();
    }
    // The code is typed once, before the loop. Each case sends it again with Return, which works
    // because a failed attempt leaves the field as it was.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return auth->errorMessage().has_value(); })) << c.what;
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(shown().page, Page::form) << c.what;
    EXPECT_EQ(body()->errorText()->text(), c.text) << c.what;
    EXPECT_TRUE(body()->errorText()->isVisible()) << c.what;
    EXPECT_EQ(field()->text(), "ABCD-EFGH") << c.what;
    EXPECT_TRUE(body()->connectButton()->isEnabled()) << c.what;
    EXPECT_EQ(windows->window()->height(), body()->heightForWidth(380)) << c.what;
  }
}

TEST_F(SignInWindow, CodeSignInShowsSuccessAndReturnStartsRecordingOnce) {
  auto account = server.model().account();
  // Without an email the success page falls back to a general label for the account. The change is
  // made before the pairing because the account is read during sign-in.
  account.email = "";
  server.model().setAccount(account);
  open();
  QTest::keyClicks(field(), "abcdefgh");
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return shown().page == Page::success; }));
  SignInSuccessView* success = body()->successView();
  EXPECT_TRUE(success->isVisible());
  EXPECT_FALSE(body()->formPage()->isVisible());
  EXPECT_EQ(success->accountLine()->fullText(), "폰 계정");
  ASSERT_TRUE(auth->me());
  EXPECT_EQ(success->minutesLine()->text(),
            QString::fromStdString(kvz::MenuCopy::remaining(auth->me()->remainingMinutes)));
  EXPECT_EQ(auth->signedInMethod(), kvz::SignInCopy::Method::phoneCode);
  EXPECT_EQ(windows->window()->height(), body()->heightForWidth(380));

  // A QPointer turns null when its widget is destroyed, so the check below proves that the window
  // was deleted and not merely hidden.
  QPointer<QWidget> window = windows->window();
  // Return goes where a real key press would, to the focused widget. If the application reports
  // none, the window itself gets it.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Return);
  flushDeletes();
  EXPECT_EQ(recordings, 1);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(windows->window(), nullptr);

  open();
  EXPECT_EQ(shown().page, Page::form);
  // Leaving the success page discards the window, so the next one starts empty. Closing the form
  // through its title bar instead keeps what was typed.
  EXPECT_TRUE(field()->text().isEmpty());
}

TEST_F(SignInWindow, CloseButtonClosesWithoutRecording) {
  open();
  QTest::keyClicks(field(), "abcdefgh");
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return shown().page == Page::success; }));
  QPointer<QWidget> window = windows->window();
  QTest::mouseClick(body()->successView()->closeButton(), Qt::LeftButton);
  flushDeletes();
  EXPECT_EQ(recordings, 0);
  EXPECT_TRUE(window.isNull());
  open();
  EXPECT_EQ(shown().page, Page::form);
}

TEST_F(SignInWindow, WebSignInsFollowTheBrowserToTheSuccessView) {
  struct Case {
    const char* what;
    bool apple;
    const char* authorizePath;
  };
  // Apple's page is the authorize address handed to the controller in SetUp, Google's a different
  // page on the same server, so the recorded path tells which flow a button started.
  const Case cases[] = {{"Apple", true, "/auth/authorize"}, {"Google", false, "/standin/google/authorize"}};
  for (const Case& c : cases) {
    // The session of the previous round would otherwise still be signed in when the next button is
    // clicked.
    auth->signOut();
    browser.opened.clear();
    open();
    QTest::mouseClick(c.apple ? body()->appleButton() : body()->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return shown().page == Page::success; })) << c.what;
    ASSERT_EQ(browser.opened.size(), 1) << c.what;
    EXPECT_EQ(browser.opened[0].path(), c.authorizePath) << c.what;
    EXPECT_EQ(body()->successView()->accountLine()->fullText(), "tester@welm.invalid") << c.what;
    EXPECT_EQ(auth->signedInMethod(), c.apple ? kvz::SignInCopy::Method::apple : kvz::SignInCopy::Method::google);
    QTest::mouseClick(body()->successView()->closeButton(), Qt::LeftButton);
    flushDeletes();
  }
}

TEST_F(SignInWindow, UnfinishedWebSignInsStayOnTheForm) {
  struct Case {
    BrowserDouble::Mode mode;
    std::optional<QString> text;
  };
  // Cancelling is the user's own choice and leaves no message, while a browser that cannot open
  // the page is a failure the form has to explain.
  const Case cases[] = {{BrowserDouble::Mode::cancel, std::nullopt},
                        {BrowserDouble::Mode::refuse, "로그인 페이지를 열지 못했어요."}};
  open();
  for (const Case& c : cases) {
    browser.mode = c.mode;
    browser.opened.clear();
    QTest::mouseClick(body()->appleButton(), Qt::LeftButton);
    // Not working is also true before the click has had any effect. The recorded opening shows
    // that the attempt really ran.
    ASSERT_TRUE(waitUntil([this] { return browser.opened.size() == 1 && !auth->working(); }));
    EXPECT_EQ(shown().page, Page::form);
    EXPECT_EQ(auth->errorMessage(), c.text);
    EXPECT_EQ(body()->errorText()->isVisible(), c.text.has_value());
    EXPECT_FALSE(auth->state().isSignedIn());
  }
}

TEST_F(SignInWindow, CancellingTheBrowserWaitReturnsToTheFormsHeight) {
  open();
  const int idle = windows->window()->height();
  browser.mode = BrowserDouble::Mode::stay;
  QTest::mouseClick(body()->googleButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return body()->browserWaitRow()->isVisible(); }));
  EXPECT_GT(windows->window()->height(), idle);

  QTest::mouseClick(body()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return !body()->browserWaitRow()->isVisible() && !auth->working(); }));
  // One more pass lets the window take its new height after the row has gone, before it is
  // measured.
  QCoreApplication::processEvents();
  EXPECT_EQ(windows->window()->height(), idle);
  EXPECT_EQ(windows->window()->height(), body()->heightForWidth(380));
}

// The code hint wraps onto two lines at this width; no state of the form may squeeze it under the
// code field.
TEST_F(SignInWindow, TheCodeHintShowsWholeInEveryFormState) {
  open();
  // Checks the layout in whatever state the form is in when called. Pending events run first so
  // that rows just shown or hidden have been laid out.
  const auto hintWhole = [this](const char* state) {
    SCOPED_TRACE(state);
    QCoreApplication::processEvents();
    WelmText* hint = body()->codeHint();
    // Despite its name this is a height in pixels: what the wrapped text needs at the label's
    // present width.
    const int lines = hint->heightForWidth(hint->width());
    // Guards the test itself. If the hint fitted on one line, the checks below would hold without
    // showing anything about wrapping.
    EXPECT_GT(lines, QFontMetrics(hint->textFont()).height() + 2) << "the hint should wrap here";
    EXPECT_GE(hint->height(), lines);
    // Both edges are converted to the body's coordinates, since the two widgets need not share a
    // parent. The hint's lower edge may touch the field's upper edge but not pass it.
    const int hintBottom = hint->mapTo(body(), QPoint(0, hint->height())).y();
    EXPECT_LE(hintBottom, field()->mapTo(body(), QPoint(0, 0)).y());
    EXPECT_EQ(windows->window()->height(), body()->heightForWidth(380));
  };
  hintWhole("idle");
  // Fitting the window to the form settles: an idle form asks for no further layout passes.
  QSignalSpy fits(body(), &SignInBody::contentResized);
  // A resize that triggers another layout pass would keep emitting the signal during this wait.
  // One late emission is tolerated.
  QTest::qWait(300);
  EXPECT_LE(fits.count(), 1);

  server.script(routes::kDevicePair, Reply::withFault(Reply::Fault::hang));
  QTest::keyClicks(field(), "abcd-efgh");
  press(Qt::Key_Return);
  // Waiting for the held request as well makes sure the scripted hang has been used up by this
  // pairing and cannot catch the later one that expects a 400.
  ASSERT_TRUE(waitUntil([this] { return body()->pairCancelButton()->isVisible() && server.heldCount() == 1; }));
  hintWhole("pairing");
  // The window as the user sees it while the pairing runs, in both appearances.
  const QDir shots(QStringLiteral(WELM_BINARY_DIR "/sign-in"));
  shots.mkpath(QStringLiteral("."));
  for (const bool dark : {false, true}) {
    WelmAppearance::instance().setDark(dark);
    QCoreApplication::processEvents();
    windows->window()->grab().save(shots.filePath(dark ? "pairing-dark.png" : "pairing-light.png"));
  }
  // The appearance is a single object shared by the whole process, so it is put back to light for
  // the rest of this test and those that follow.
  WelmAppearance::instance().setDark(false);
  QTest::mouseClick(body()->pairCancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitIdle());
  server.releaseHeld();

  browser.mode = BrowserDouble::Mode::stay;
  QTest::mouseClick(body()->googleButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return body()->browserWaitRow()->isVisible(); }));
  hintWhole("waiting for the browser");
  QTest::mouseClick(body()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([this] { return !auth->working(); }));

  server.script(routes::kDevicePair, Reply::answer(400, R"({"error":"pairing_code_invalid"})"));
  // Nothing is typed here: the code entered for the cancelled pairing is still in the field.
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return body()->errorText()->isVisible(); }));
  hintWhole("error shown");
}

TEST_F(SignInWindow, EditingTheCodeClearsTheErrorAndItsRow) {
  open();
  const int idle = windows->window()->height();
  server.script(routes::kDevicePair, Reply::answer(400, R"({"error":"pairing_code_invalid"})"));
  QTest::keyClicks(field(), "abcdefgh");
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return auth->errorMessage().has_value() && !auth->working(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(body()->errorText()->isVisible());

  press(Qt::Key_Backspace);
  QCoreApplication::processEvents();
  EXPECT_EQ(auth->errorMessage(), std::nullopt);
  EXPECT_FALSE(body()->errorText()->isVisible());
  // The row must give back its space too, not just hide its text.
  EXPECT_EQ(windows->window()->height(), idle);
}

TEST_F(SignInWindow, TitleBarCloseKeepsTheWindowAndASecondShowRaisesIt) {
  open();
  QWidget* first = windows->window();
  QTest::keyClicks(field(), "abcde");
  open();  // while open: the same window
  EXPECT_EQ(windows->window(), first);
  first->close();
  EXPECT_FALSE(first->isVisible());
  open();
  EXPECT_EQ(windows->window(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(field()->text(), "ABCD-E");

  // Escape behaves like the title bar's close: the window is hidden and comes back with the
  // half-typed code.
  QTest::keyClick(field(), Qt::Key_Escape);
  EXPECT_FALSE(first->isVisible());
  open();
  EXPECT_EQ(windows->window(), first);
  EXPECT_EQ(field()->text(), "ABCD-E");
}

TEST_F(SignInWindow, AFailedAttemptWhileAlreadySignedInKeepsTheForm) {
  open();
  // An earlier session arrives while the form is open.
  ASSERT_TRUE(QCoro::waitFor(auth->signIn("ABCDEFGH")));
  ASSERT_TRUE(auth->state().isSignedIn());
  server.script(routes::kDevicePair, Reply::answer(400, R"({"error":"pairing_code_invalid"})"));
  // Differs from the earlier code in its last letter, so the text check below can tell the typed
  // code from the one signed in with.
  QTest::keyClicks(field(), "abcdefgj");
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return auth->errorMessage().has_value(); }));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(shown().page, Page::form);
  EXPECT_EQ(body()->errorText()->text(), kInvalid);
  EXPECT_EQ(field()->text(), "ABCD-EFGJ");
  // Being signed in from before must not make this failed attempt look like a success: no method
  // is recorded and the view does not report a sign-in.
  EXPECT_EQ(auth->signedInMethod(), std::nullopt);
  EXPECT_FALSE(windows->view()->didSignIn());
}

TEST_F(SignInWindow, AnOpenCompositionSurvivesSnapshotUpdates) {
  open();
  PairingCodeField* codeField = field();
  QTest::keyClicks(codeField, "ab");
  ASSERT_TRUE(codeField->hasFocus());
  // Text an input method is still composing, shown in the field but not part of text(). Setting
  // the field's text or cursor from a snapshot now would break the composition off.
  QInputMethodEvent preedit(QStringLiteral("ㅎ"), {});
  QApplication::sendEvent(codeField, &preedit);
  ASSERT_TRUE(codeField->isComposing());

  // Created after the composition began, so the spies count only what the snapshot updates below
  // cause.
  QSignalSpy textChanges(codeField, &QLineEdit::textChanged);
  QSignalSpy cursorMoves(codeField, &QLineEdit::cursorPositionChanged);
  // Comparing the widget pointers catches a form that is rebuilt with the same content, which
  // would also lose the composition.
  const auto objects = body()->findChildren<QWidget*>();
  auto unchanged = [&](const char* step) {
    EXPECT_TRUE(codeField->isComposing()) << step;
    EXPECT_EQ(codeField->text(), "AB") << step;
    EXPECT_EQ(codeField->cursorPosition(), 2) << step;
    EXPECT_TRUE(codeField->hasFocus()) << step;
    EXPECT_EQ(textChanges.size(), 0) << step;
    EXPECT_EQ(cursorMoves.size(), 0) << step;
    EXPECT_EQ(body()->findChildren<QWidget*>(), objects) << step;
    EXPECT_EQ(field(), codeField) << step;
  };

  QCoro::waitFor(auth->signIn("a"));  // refused locally: an error appears
  EXPECT_TRUE(body()->errorText()->isVisible());
  unchanged("error set");
  Reply held = Reply::answer(400, R"({"error":"pairing_code_invalid"})");
  // A held refusal rather than a plain hang, whose release would sign in and replace the form this
  // test is watching.
  held.fault = Reply::Fault::hang;
  server.script(routes::kDevicePair, held);
  // The task is kept and not awaited yet, so the form can be checked while the request is held. It
  // is awaited after the release, before the test goes on.
  auto running = auth->signIn("ABCDEFGH");
  ASSERT_TRUE(waitUntil([this] { return auth->working() && body()->progress()->isVisible() &&
                                 server.requests(routes::kDevicePair).size() == 1; }));
  unchanged("working on");
  server.releaseHeld();
  QCoro::waitFor(std::move(running));
  EXPECT_FALSE(body()->progress()->isVisible());
  unchanged("working off");

  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("c"));
  QApplication::sendEvent(codeField, &commit);
  EXPECT_FALSE(codeField->isComposing());
  EXPECT_EQ(codeField->text(), "ABC");  // upper-cased by the rule
  EXPECT_EQ(shown().codeText, "ABC");
  EXPECT_EQ(shown().caret, 3);
}

TEST_F(SignInWindow, AnEmailHoldingMarkupShowsItsLiteralCharacters) {
  auto account = server.model().account();
  account.email = "<b>kim</b>&amp;@example.com";
  server.model().setAccount(account);
  open();
  QTest::keyClicks(field(), "abcdefgh");
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([this] { return shown().page == Page::success; }));
  SignInAccountLine* line = body()->successView()->accountLine();
  // With Qt's automatic format detection, this address would be drawn as bold text with its tags
  // missing.
  EXPECT_EQ(line->textFormat(), Qt::PlainText);
  EXPECT_EQ(line->fullText(), "<b>kim</b>&amp;@example.com");
  // The displayed text can be shortened, unlike fullText(). This address fits, so both must match
  // character for character.
  EXPECT_EQ(line->text(), "<b>kim</b>&amp;@example.com");
}

TEST(SignInSuccessShot, TheAccountLineElidesInTheMiddle) {
  SignInSuccessView view;
  view.setFixedWidth(200);
  // 72 characters, far too wide for 200 pixels. The two ends are recognisable, so the checks can
  // tell that the cut was made between them.
  const QString email = QString(60, 'a') + "@example.com";
  // No remaining minutes are given, and the line for them must then stay hidden even though the
  // view is shown.
  view.setLines(email, std::nullopt);
  view.resize(200, view.sizeHint().height());
  view.show();
  QCoreApplication::processEvents();
  const QString shown = view.accountLine()->text();
  EXPECT_NE(shown, email);
  EXPECT_TRUE(shown.startsWith("aaa"));
  EXPECT_TRUE(shown.endsWith(".com"));
  EXPECT_FALSE(view.minutesLine()->isVisible());
}

}  // namespace
}  // namespace welm
