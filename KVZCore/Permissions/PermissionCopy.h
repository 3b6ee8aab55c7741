#pragma once
// Korean texts of the fix-its and of the silence warnings. The onboarding reuses the shared texts
// below rather than repeating them.
#include <string_view>

#include "KVZCore/Menu/SilenceWarning.h"
#include "KVZCore/Permissions/FixIt.h"

namespace kvz::PermissionCopy {

// Texts the onboarding shows too.
inline constexpr std::string_view systemAudioDeniedDetail =
    "상대 소리가 담기지 않으면 소리 설정에서 기본 출력 장치를 확인해 주세요.";
inline constexpr std::string_view notificationsDeniedDetail =
    "알림이 꺼져 있어요. 회의록이 준비되면 트레이 메뉴에서 볼 수 있지만, 알림을 켜면 바로 알려드려요.";
inline constexpr std::string_view notificationsNotDeterminedDetail =
    "회의록은 보통 몇 분 안에 만들어져요. 알림을 켜면 다 됐을 때 바로 알려드려요.";
// No sound server: the microphone and the computer's sound cannot be recorded, and no setting of
// ours changes that.
inline constexpr std::string_view soundServerMissingTitle = "사운드 서버가 꺼져 있어요";
inline constexpr std::string_view soundServerMissingDetail =
    "사운드 서버가 실행되고 있지 않아서 내 목소리도 상대 목소리도 녹음할 수 없어요. 사운드 서버가 켜지면 바로 녹음할 수 있어요.";
inline constexpr std::string_view openSettingsLabel = "설정 열기";
inline constexpr std::string_view allowLabel = "허용하기";

std::string_view title(FixIt fixIt);
std::string_view detail(FixIt fixIt);
// "허용하기" for the fix-it asked in place, "설정 열기" for the others.
std::string_view actionLabel(FixIt fixIt);

std::string_view silenceTitle(SilenceWarning warning);
std::string_view silenceDetail(SilenceWarning warning);

}  // namespace kvz::PermissionCopy
