#pragma once
// Texts of the sign-in window, the ways a session can be signed in, and the account line of the
// sign-in success view. Texts are UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace kvz {

class SignInCopy {
 public:
  enum class Method { apple, google, phoneCode };

  static constexpr std::string_view title = "웰름(Welm)에 로그인";
  static constexpr std::string_view subtitle = "로그인하면 녹음이 자동으로 올라가고 회의록이 만들어져요.";
  static constexpr std::string_view codeSectionTitle = "폰에서 코드로 연결";
  static constexpr std::string_view codeHint =
      "폰 웰름 앱 > 설정 > 다른 기기 연결 (예전 버전은 웹 콘솔 연결)에서 8자리 코드를 받아 입력하세요.";
  static constexpr std::string_view codePlaceholder = "ABCD-EFGH";
  static constexpr std::string_view connect = "연결";
  static constexpr std::string_view connected = "연결됐어요";
  static constexpr std::string_view startRecording = "지금 녹음 시작";
  static constexpr std::string_view close = "닫기";
  // While a web sign-in waits for the browser.
  static constexpr std::string_view finishInBrowser = "브라우저에서 로그인을 마쳐 주세요.";
  static constexpr std::string_view cancel = "취소";

  // The trimmed e-mail when it has text; else "폰 계정" for a phone-code session; else "계정 " and
  // the first 8 characters of the user id; else "계정 연결됨".
  static std::string accountLine(const std::optional<std::string>& email, Method method,
                                 const std::optional<std::string>& userId);
};

}  // namespace kvz
