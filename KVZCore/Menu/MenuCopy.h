#pragma once
// Korean texts of the menu bar's status area, and the functions that fill numbers into them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvz::MenuCopy {

inline constexpr std::string_view recentNotesEmpty = "아직 만든 회의록이 없어요";
inline constexpr std::string_view recentNotesFailed = "최근 회의록을 불러오지 못했어요";
inline constexpr std::string_view onboardingTitle = "처음이시죠, 짧게 준비만 할게요";
inline constexpr std::string_view onboardingButton = "준비 시작";
inline constexpr std::string_view signedOutTitle = "로그인하면 시작할 수 있어요";
inline constexpr std::string_view signedOutDetail = "로그인하면 녹음이 자동으로 올라가고 회의록이 만들어져요.";
inline constexpr std::string_view signInButton = "로그인";
inline constexpr std::string_view stopRecordingButton = "녹음 중지";
inline constexpr std::string_view startRecordingButton = "녹음 시작";
inline constexpr std::string_view recordingTitle = "녹음 중이에요";
// Signed out during a recording: the recording goes on and goes up after a sign-in.
inline constexpr std::string_view signedOutWhileRecording = "로그인하면 이 녹음이 올라가요";
inline constexpr std::string_view openNote = "회의록 열기";
inline constexpr std::string_view noteFailedTitle = "회의록을 만들지 못했어요";
inline constexpr std::string_view noteFailedFallback = "다시 시도하거나 폰 앱에서 확인해 주세요.";
inline constexpr std::string_view processingTitle = "회의록을 만들고 있어요";
inline constexpr std::string_view uploadingTitle = "회의 올리는 중";
inline constexpr std::string_view noMinutesLeft = "남은 녹음 시간이 없어요. 폰 앱에서 구독하면 이어서 올라가요.";
inline constexpr std::string_view queuedTitle = "올릴 회의가 기다리고 있어요";
inline constexpr std::string_view micDeniedTitle = "아직 녹음할 수 없어요";
inline constexpr std::string_view readyToRecord = "녹음할 준비가 됐어요";
inline constexpr std::string_view micDeniedDetail = "마이크를 허용하면 바로 시작할 수 있어요.";
inline constexpr std::string_view soundServerMissingDetail = "사운드 서버가 켜지면 바로 시작할 수 있어요.";
inline constexpr std::string_view tapToOpen = "눌러서 회의록을 열어보세요.";
inline constexpr std::string_view retry = "다시 시도";
inline constexpr std::string_view recentNotesHeader = "최근 회의록";

// "남은 시간 …": under a minute (also negative or NaN), whole minutes, or hours and minutes.
std::string remaining(double minutes);
// The same amount without "남은 시간 ", for a place that labels it already.
std::string remainingAmount(double minutes);

// "N% 올렸어요" for a fraction above 0 (capped at 1); none otherwise.
std::optional<std::string> uploadProgress(std::optional<double> fraction);

// The text of a known processing stage ("transcribing", "correcting", "summarizing"); exact match.
std::optional<std::string> stage(const std::optional<std::string>& name);

// The note-ready title, with the trimmed note title when there is one.
std::string noteReady(std::string_view title);

// The system-audio failure line, with the trimmed reason when there is one.
std::string systemAudioUnavailable(std::string_view reason);

// The pending-upload line; a billing block wins over a sign-in problem wherever it stands.
std::optional<std::string> pendingUploads(int count, bool isUploadingNow,
                                          const std::vector<std::optional<std::string>>& failureTags);

}  // namespace kvz::MenuCopy
