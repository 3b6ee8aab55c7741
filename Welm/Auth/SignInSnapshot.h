#pragma once
// Everything the sign-in window shows, as a plain value: the form or the success page, the code
// field's text and caret, progress, error text, and the actions its buttons run.
#include <QString>

#include <functional>
#include <optional>

namespace welm {

struct SignInSnapshot {
  enum class Page { form, success };

  Page page = Page::form;
  // The code field, caret in user-perceived characters.
  QString codeText;
  int caret = 0;
  bool working = false;
  // A web sign-in waits for the browser: the form says so and offers a cancel.
  bool waitingForBrowser = false;
  // A pairing request is in flight: the progress row offers a cancel.
  bool pairing = false;
  std::optional<QString> errorText;
  bool connectEnabled = false;
  // The success page.
  QString accountLine;
  std::optional<QString> minutesLine;
  // The success page offers a start only when no recording runs.
  bool canStartRecording = true;

  std::function<void()> onApple;
  std::function<void()> onGoogle;
  // The user changed the code field; text and caret after the edit rule.
  std::function<void(const QString& text, int caret)> onCodeEdited;
  std::function<void()> onSubmit;
  // Ends the web sign-in that waits or the pairing request in flight.
  std::function<void()> onCancelSignIn;
  std::function<void()> onStartRecording;
  std::function<void()> onClose;

  // The form of a fresh signed-out account: nothing running, no error.
  static SignInSnapshot form(const QString& code);
  // The success page alone.
  static SignInSnapshot success(QString accountLine, std::optional<QString> minutesLine);
};

}  // namespace welm
