#pragma once
// The meeting detector's three switches and four timings, stored as one JSON value in the
// standard defaults suite. A stored value is used whole or not at all.
#include <string_view>

#include "KVZCore/Storage/DefaultsStore.h"

namespace kvz {

struct DetectorSettings {
  bool calendarEnabled = true;
  bool micInUseEnabled = true;
  bool endOfCallEnabled = true;
  double calendarLeadSeconds = 60;
  double calendarGraceSeconds = 600;
  double silenceSeconds = 180;
  float silenceThreshold = 0.02f;

  static constexpr std::string_view storageKey = "kvz.mac.detectorSettings";

  // The stored settings; the defaults without a store, without a byte string under the key, or
  // when the bytes are not the JSON form (all seven keys, booleans as booleans, numbers as numbers,
  // the threshold within the float range). Extra keys are ignored. Main thread.
  static DetectorSettings load(const DefaultsStore* store);

  // Stores the compact JSON of all seven keys; a value that cannot be encoded (a non-finite
  // number) leaves the stored one as it was. Main thread.
  void save(DefaultsStore* store) const;

  // Throws JsonDecodeError, JsonEncodeError.
  static DetectorSettings decode(std::string_view bytes);
  std::string encode() const;

  friend bool operator==(const DetectorSettings&, const DetectorSettings&) = default;
};

}  // namespace kvz
