/*
 * Checks single path components and builds segment file names. A name is matched by rebuilding it
 * from the index, so "seg-7.m4a" is refused for 7, whose name is "seg-007.m4a".
 */
#include "KVZCore/Text/PathComponent.h"

#include <cstdio>

namespace kvz::path_component {

bool isSafe(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string segmentFileName(std::int64_t index) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "seg-%03lld.m4a", static_cast<long long>(index));
  return buffer;
}

bool isSegmentFileName(std::string_view name, std::int64_t index) {
  return index >= 0 && name == segmentFileName(index);
}

}  // namespace kvz::path_component
