#pragma once
// A snapshot of the account and of the recording being processed, for a widget that runs apart
// from the application and reads it from the application-group defaults suite.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "KVZCore/Storage/DefaultsStore.h"
#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct WidgetCache {
  bool loggedIn = false;
  std::optional<double> remainingMinutes;
  std::optional<std::string> subscriptionStatus;  // as the backend names it
  std::optional<std::string> processingStage;
  std::optional<std::string> processingRecordingId;
  double updatedAt = 0;

  static constexpr std::string_view suiteName = "group.co.quorvanelab.kvz";
  static constexpr std::string_view storageKey = "widget_cache";

  // Whenever a stage is set, even an empty one; the recording id plays no part.
  bool isProcessing() const { return processingStage.has_value(); }

  // The record stored under storageKey; nothing without a store, without a byte string under the
  // key, or when the bytes do not decode.
  static std::optional<WidgetCache> load(const DefaultsStore* store);

  // Stores the record's compact JSON under storageKey. Without a store, or when a number is not
  // finite, the store is left as it was.
  void save(DefaultsStore* store) const;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("loggedIn", &WidgetCache::loggedIn),
                      wire::field("remainingMinutes", &WidgetCache::remainingMinutes),
                      wire::field("subscriptionStatus", &WidgetCache::subscriptionStatus),
                      wire::field("processingStage", &WidgetCache::processingStage),
                      wire::field("processingRecordingId", &WidgetCache::processingRecordingId),
                      wire::field("updatedAt", &WidgetCache::updatedAt)};
  }

  // Field by field: numbers numerically, texts by canonical equivalence, absent equals absent.
  friend bool operator==(const WidgetCache& a, const WidgetCache& b) { return wire::equal(a, b); }
};

}  // namespace kvz
