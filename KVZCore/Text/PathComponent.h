#pragma once
// Names that come from disk or from the backend reach a path only through these checks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvz::path_component {

// One plain path component: not empty, not "." or "..", no "/" and no NUL.
bool isSafe(std::string_view name);

// The file name of segment `index`: "seg-%03d.m4a" (1000 and above simply get more digits).
std::string segmentFileName(std::int64_t index);

// True when `name` is exactly the segment file name of `index`.
bool isSegmentFileName(std::string_view name, std::int64_t index);

// The joined recording of a session.
inline constexpr std::string_view kFinalFileName = "recording.m4a";
inline constexpr std::string_view kManifestFileName = "manifest.json";

}  // namespace kvz::path_component
