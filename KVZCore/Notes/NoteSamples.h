#pragma once
// Two long meeting titles for the render fixtures.
#include <string_view>

namespace kvz::NoteSamples {

inline constexpr std::string_view longTitleKorean =
    "2026년 4분기 제품 로드맵 점검과 웹 앱 1.0.4 출시 범위 조정, 그리고 광고 단가 재협상 후속 논의까지";
inline constexpr std::string_view longTitleEnglish =
    "Quarterly product roadmap review, web app 1.0.4 release scope and the advertising rate renegotiation "
    "follow-up";

}  // namespace kvz::NoteSamples
