#pragma once
// The update dialogs as message boxes, opened without a nested event loop.
#include "Menu/UpdatePresenter.h"

namespace welm {

class MessageBoxUpdatePresenter final : public UpdatePresenter {
 public:
  static constexpr const char* kFoundDetail = "업데이트하면 웰름이 다시 시작돼요.";
  static constexpr const char* kRecordingText = "녹음을 마친 뒤에 업데이트해 주세요.";
  static constexpr const char* kSystemManagedText = "패키지 관리자로 업데이트해 주세요.";
  static constexpr const char* kUpToDateTitle = "최신 버전을 쓰고 있어요";
  static constexpr const char* kFailedTitle = "업데이트하지 못했어요";
  static constexpr const char* kFailedDetail = "잠시 뒤에 다시 해주세요.";
  static constexpr const char* kUnderWayTitle = "업데이트를 이미 진행하고 있어요";
  static constexpr const char* kUpdateButton = "업데이트";
  static constexpr const char* kLaterButton = "나중에";
  static constexpr const char* kOkButton = "확인";

  // "새 버전 {v}이 나왔어요", as on the update card.
  static QString foundTitle(const QString& version);

  QCoro::Task<bool> show(Dialog dialog, QString version) override;
};

}  // namespace welm
