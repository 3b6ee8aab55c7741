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
  virtual Answer ask() = 0;
};

// A warning message box with the three buttons in this order; Escape keeps recording.
class MessageBoxQuitPrompt final : public QuitPrompt {
 public:
  Answer ask() override;
};

}  // namespace welm
