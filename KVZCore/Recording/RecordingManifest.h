#pragma once
// The manifest of one recording session ("manifest.json" in its folder): which segment files the
// session opened, how many frames each holds and whether each was closed cleanly, and, once done,
// when it finished and which file holds the joined recording. Rewritten whole on every change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Text/Date.h"
#include "KVZCore/Wire/JsonCodec.h"

namespace kvz {

struct RecordingManifest {
  struct Segment {
    std::int64_t index = 0;   // 0 for the first segment of the session
    std::string file;         // "seg-%03d.m4a" of the index, inside the session folder
    std::int64_t frames = 0;  // 0 while open, the final count once closed
    bool finished = false;    // closed cleanly and holding at least one frame

    friend bool operator==(const Segment&, const Segment&) = default;
  };

  std::string id;  // the session id, also the session folder's name
  Date startedAt{};
  double sampleRate = 48000;
  std::int64_t channelCount = 2;  // channel 1 microphone, channel 2 system audio
  double segmentSeconds = 60;
  std::vector<Segment> segments;  // one per index ever opened, in order of first opening
  std::optional<Date> finishedAt;
  std::optional<std::string> finalFile;                   // "recording.m4a" once joined
  std::vector<std::int64_t> silenceFramesByChannel{0, 0};  // microphone, system audio

  friend bool operator==(const RecordingManifest&, const RecordingManifest&) = default;

  // Pretty-printed JSON with sorted keys, dates as whole-second UTC internet date-times, absent
  // optional keys left out (never null). The same manifest always gives the same bytes.
  // Throws JsonEncodeError for a non-finite number.
  static std::string encodeJSON(const RecordingManifest& manifest);
  // Throws JsonDecodeError naming the key path that did not read.
  static RecordingManifest decodeJSON(std::string_view bytes);

  static Json toJson(const RecordingManifest& manifest);
  static RecordingManifest fromJson(const Json& value);
};

}  // namespace kvz
