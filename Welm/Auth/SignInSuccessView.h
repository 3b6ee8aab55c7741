#pragma once
// The success content of the sign-in window: a check and "연결됐어요", the account and remaining
// time in a card, and the start and close buttons. Updated in place; also drawn alone.
#include <QWidget>

#include <functional>
#include <optional>

namespace welm {

class SignInAccountLine;
class WelmButton;
class WelmText;

class SignInSuccessView : public QWidget {
  Q_OBJECT
 public:
  explicit SignInSuccessView(QWidget* parent = nullptr);

  void setLines(const QString& accountLine, const std::optional<QString>& minutesLine);
  // Hidden while a recording runs: there is nothing to start.
  void setCanStartRecording(bool can);
  std::function<void()> onStartRecording;
  std::function<void()> onClose;

  SignInAccountLine* accountLine() const { return account_; }
  WelmText* minutesLine() const { return minutes_; }
  WelmButton* startButton() const { return start_; }
  WelmButton* closeButton() const { return close_; }

 private:
  SignInAccountLine* account_;
  WelmText* minutes_;
  WelmButton* start_;
  WelmButton* close_;
};

}  // namespace welm
