/*
 * Describes the sign-in pictures as a list of shots, each a name, a group and a function that
 * builds the widget later. The form states come from a SignInSnapshot with its flags set by hand,
 * and the success pages from fixed account values turned into text by the shared copy functions.
 * No widget exists until the render loop calls a shot's maker, so whatever a maker needs is
 * captured by value.
 */
#include "Render/SignInShots.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Auth/SignInBody.h"
#include "Auth/SignInSuccessView.h"
#include "Design/WelmColor.h"
#include "KVZCore/Account/SignInCopy.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "Render/RenderSamples.h"

namespace welm {
namespace {

constexpr const char* kGroup = "로그인";
constexpr const char* kSampleUserId = "u_8f31ac92";

// The success page alone: padded 20 on all edges, 380 wide, on paper.
class SuccessFrame : public QWidget {
 public:
  // The fixed 380 less 20 on each side leaves the page 340 to lay itself out in; the height
  // follows from the content.
  SuccessFrame(const QString& accountLine, const QString& minutesLine) {
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* view = new SignInSuccessView;
    view->setLines(accountLine, minutesLine);
    layout->addWidget(view);
  }

 protected:
  // The colour is resolved at each paint rather than kept from construction.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), WelmColor::paper().resolve()); }
};

// Only the pointer to the code is captured, so it must outlive the shot, as the string literals
// passed below do. The name is copied into the shot.
RenderUICLI::Shot formShot(const char* name, const char* code) {
  return {name, kGroup, false, [code] { return std::make_unique<SignInBody>(SignInSnapshot::form(QString::fromUtf8(code))); }};
}

// A web sign-in waits for the browser: busy, with the way out.
RenderUICLI::Shot waitingShot(const char* name) {
  return {name, kGroup, false, [] {
            SignInSnapshot snapshot = SignInSnapshot::form({});
            snapshot.working = true;
            snapshot.waitingForBrowser = true;
            return std::make_unique<SignInBody>(std::move(snapshot));
          }};
}

// A whole code sent: the pairing request is in flight, with its cancel.
RenderUICLI::Shot pairingShot(const char* name) {
  return {name, kGroup, false, [] {
            SignInSnapshot snapshot = SignInSnapshot::form(QStringLiteral("MQ3V-KD7P"));
            snapshot.working = true;
            snapshot.pairing = true;
            snapshot.connectEnabled = false;  // one request at a time
            return std::make_unique<SignInBody>(std::move(snapshot));
          }};
}

// The e-mail is captured as an owned copy because the maker runs after this call has returned. A
// phone account passes nullopt for it.
RenderUICLI::Shot successShot(const char* name, std::optional<std::string> email, kvz::SignInCopy::Method method,
                              double minutes) {
  return {name, kGroup, false, [email, method, minutes] {
            const std::string line = kvz::SignInCopy::accountLine(email, method, std::string(kSampleUserId));
            return std::make_unique<SuccessFrame>(QString::fromStdString(line),
                                                  QString::fromStdString(kvz::MenuCopy::remaining(minutes)));
          }};
}

}  // namespace

std::vector<RenderUICLI::Shot> signInShots() {
  using Method = kvz::SignInCopy::Method;
  return {
      formShot("signin-empty", ""),
      // Six characters: shorter than a code, so connect stays disabled.
      formShot("signin-code-typed", "MQ3VKD"),
      waitingShot("signin-waiting-browser"),
      pairingShot("signin-pairing"),
      successShot("signin-success-phone", std::nullopt, Method::phoneCode, 137),
      successShot("signin-success-email", std::string(RenderUICLI::kSampleEmail), Method::google, 42),
  };
}

}  // namespace welm
