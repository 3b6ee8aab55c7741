#pragma once
// The routes of the stand-in backend, as "METHOD /path/{placeholder}". They name routes in
// scripted replies and in the request log.
namespace welm::standin::routes {

inline constexpr const char* kDevicePair = "POST /v1/auth/device-pair";
inline constexpr const char* kGoogleStart = "POST /v1/auth/google/mac/start";
inline constexpr const char* kGoogleAuthorize = "GET /standin/google/authorize";
// Stands in for Apple's web authorization page together with the backend's Apple callback.
inline constexpr const char* kAppleAuthorize = "GET /auth/authorize";
inline constexpr const char* kMe = "GET /v1/me";
inline constexpr const char* kCreateRecording = "POST /v1/recordings";
inline constexpr const char* kUploadUrl = "POST /v1/recordings/{id}/upload-url";
inline constexpr const char* kCompleteRecording = "POST /v1/recordings/{id}/complete";
inline constexpr const char* kRecordingStatus = "GET /v1/recordings/{id}";
inline constexpr const char* kNotes = "GET /v1/notes";
inline constexpr const char* kSearchNotes = "GET /v1/notes/search";
inline constexpr const char* kNote = "GET /v1/notes/{id}";
inline constexpr const char* kTranscript = "GET /v1/notes/{id}/transcript";
inline constexpr const char* kActionItem = "PATCH /v1/notes/{id}/action-items/{itemId}";
inline constexpr const char* kSpeakers = "PUT /v1/notes/{id}/speakers";
inline constexpr const char* kLiveCleanup = "POST /v1/live/cleanup";
inline constexpr const char* kStoragePut = "PUT /storage/{key}";

}  // namespace welm::standin::routes
