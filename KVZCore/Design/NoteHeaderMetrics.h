#pragma once
// The note header's geometry, measured against the notes list window's height at creation.
namespace kvz::NoteHeaderMetrics {

inline constexpr double titleLineHeight = 1.22;  // a multiple of the title's size
inline constexpr double referenceWindowHeight = 620;
inline constexpr double titleBlockHeight = 73.2;  // 2 lines x 30 x 1.22
inline constexpr double headerHeight = 118.04;
inline constexpr double maxHeaderShare = 0.22;
inline constexpr double headerShare = headerHeight / referenceWindowHeight;

}  // namespace kvz::NoteHeaderMetrics
