#pragma once
// The vocabulary of product-analytics events and the rules that keep events free of identifying
// data. No state, no I/O, nothing is sent from here; every function may be called from any thread.
#include <array>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace kvz {

class Telemetry {
 public:
  Telemetry() = delete;

  struct Event {
    Event() = delete;
    static constexpr std::string_view recordStarted = "record_started";
    static constexpr std::string_view recordStopped = "record_stopped";
    static constexpr std::string_view recordSubmitted = "record_submitted";
    static constexpr std::string_view noteReady = "note_ready";
    static constexpr std::string_view recordFailed = "record_failed";
    static constexpr std::string_view paywallShown = "paywall_shown";
    static constexpr std::string_view subscribeTapped = "subscribe_tapped";
    static constexpr std::string_view quotaExhausted = "quota_exhausted";
    static constexpr std::string_view signedIn = "signed_in";
    static constexpr std::string_view introShown = "intro_shown";
    static constexpr std::string_view introStartTapped = "intro_start_tapped";
    static constexpr std::string_view recordTapped = "record_tapped";
    static constexpr std::string_view paywallClosed = "paywall_closed";
    static constexpr std::string_view purchaseCompleted = "purchase_completed";
    static constexpr std::string_view uploadFinishedBackground = "upload_finished_background";
  };

  // The only property keys an event may carry.
  struct Prop {
    Prop() = delete;
    static constexpr std::string_view source = "source";
    static constexpr std::string_view durationMin = "duration_min";
    static constexpr std::string_view errorCode = "error_code";
    static constexpr std::string_view meetingType = "meeting_type";
    static constexpr std::string_view platform = "platform";
    static constexpr std::string_view trigger = "trigger";
    static constexpr std::string_view starter = "starter";
    static constexpr std::array<std::string_view, 7> all{source, durationMin, errorCode, meetingType,
                                                         platform, trigger, starter};
  };

  // Longest property value, in characters as the user perceives them.
  static constexpr std::size_t kMaxPropertyValueLength = 64;

  // Backend error codes that are expected in normal use and not reported. Built once, on first use.
  static const std::set<std::string, std::less<>>& expectedErrorCodes();

  // The key is one of Prop (exactly) and the value has at most 64 characters and no line feed.
  static bool isAllowedProperty(std::string_view key, std::string_view value);

  // False for the expected codes and for "cancelled", "no_response" and "offline"; exact match.
  static bool isReportableErrorCode(std::string_view code);

  // The first 16 lower-case hex digits of the SHA-256 of the text's UTF-8 bytes. Nothing is mixed
  // in, so the same text gives the same id everywhere.
  static std::string anonymousID(std::string_view text);

  // A path segment shaped like an id: a UUID-like 36 characters with four "-", 16 or more hex
  // digits, or 20 or more letters, numbers, "_" and "-".
  static bool looksLikeIdentifier(std::string_view segment);

  // The URL without query, port, user info or fragment, and with id-like path segments replaced by
  // "{id}". A text that is no URI reference comes back cut at its first "?".
  static std::string scrubbedURL(std::string_view url);

  // "development" or "production".
  static std::string_view environmentLabel(bool development);
};

}  // namespace kvz
