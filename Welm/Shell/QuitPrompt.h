#pragma once
// The question asked when the user quits during a recording. Main thread; `ask` runs a modal
// dialog (a nested event loop) and returns the answer.
#include <QString>

namespace welm {

class QuitPrompt {
 public:
  enum class Answer { stopAndQuit, keepRecording, quitNow };

  static constexpr const char* kMessage = "녹음 중이에요. 종료할까요?";
  static constexpr const char* kInformative = "지금 종료하면 녹음이 여기서 끝나요. 먼저 녹음을 멈추면 회의록이 만들어져요.";
  static constexpr const char* kStopAndQuit = "녹음 멈추고 종료";
  static constexpr const char* kKeepRecording = "계속 녹음";
  static constexpr const char* kQuitNow = "그냥 종료";

  virtual ~QuitPrompt() = default;

  // Asks and returns the answer. Not while the question is open.
  Answer ask();
  // The question is on the screen (a quit asked again meanwhile is ignored by the caller).
  bool isOpen() const { return open_; }

 protected:
  virtual Answer question() = 0;

 private:
  bool open_ = false;
};

// A warning message box with the three buttons in this order; Escape keeps recording.
class MessageBoxQuitPrompt final : public QuitPrompt {
 protected:
  Answer question() override;
};

}  // namespace welm
