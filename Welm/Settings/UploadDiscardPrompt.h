#pragma once
// The question before a pending recording is deleted: it was never uploaded, so it exists nowhere
// else. A modal warning naming the recording (its date and length); "취소" is the default button
// and Escape. Main thread; `ask` runs a nested event loop.
#include <QString>

class QWidget;

namespace welm {

class UploadDiscardPrompt {
 public:
  static constexpr const char* kMessage = "이 녹음을 삭제할까요?";
  static constexpr const char* kDelete = "삭제";
  static constexpr const char* kCancel = "취소";

  // `recording` as its row names it ("25. 3. 3. 오후 2:05, 3분").
  static QString informativeText(const QString& recording);
  // True only when the user chose "삭제".
  static bool ask(QWidget* parent, const QString& recording);
};

}  // namespace welm
