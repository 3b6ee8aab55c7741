/*
 * Lays the segments end to end on one frame axis, then answers questions in joined frames. The
 * constructor fixes the start of each segment and rounds the piece and lead sizes; piece() gives a
 * range with its surroundings, and spans() translates such a range back into segment offsets.
 */
#include "KVZCore/Recording/JoinPlan.h"

#include <algorithm>
#include <utility>

namespace kvz {

JoinPlan::JoinPlan(std::vector<std::int64_t> segmentFrames, std::int64_t pieceFrames, std::int64_t encoderFrame,
                   std::int64_t leadFrames)
    : frames_(std::move(segmentFrames)) {
  encoderFrame = std::max<std::int64_t>(encoderFrame, 1);
  // With encoder frames of 1024, a request for 2500 frames gives pieces of 3072, while a lead of
  // 2500 shrinks to 2048.
  pieceFrames_ = std::max<std::int64_t>(1, (pieceFrames + encoderFrame - 1) / encoderFrame) * encoderFrame;
  leadFrames_ = std::max<std::int64_t>(leadFrames, 0) / encoderFrame * encoderFrame;
  starts_.reserve(frames_.size());
  for (auto& frames : frames_) {
    frames = std::max<std::int64_t>(frames, 0);
    starts_.push_back(total_);
    total_ += frames;
  }
}

std::size_t JoinPlan::pieceCount() const {
  return static_cast<std::size_t>((total_ + pieceFrames_ - 1) / pieceFrames_);
}

JoinPiece JoinPlan::piece(std::size_t index) const {
  JoinPiece piece;
  piece.begin = static_cast<std::int64_t>(index) * pieceFrames_;
  piece.end = std::min(total_, piece.begin + pieceFrames_);
  piece.readFrom = piece.begin - std::min(piece.begin, leadFrames_);
  piece.readTo = std::min(total_, piece.end + leadFrames_);
  return piece;
}

std::vector<SegmentSpan> JoinPlan::spans(std::int64_t from, std::int64_t to) const {
  std::vector<SegmentSpan> spans;
  from = std::max<std::int64_t>(from, 0);
  to = std::min(to, total_);
  // The last segment that starts at or before `from`; empty segments before it are passed over.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), from);
  // Stepping back one from upper_bound finds the segment holding `from`. For lengths 100, 0, 50,
  // the range [90, 120) yields 10 frames at offset 90 of segment 0, then 20 at offset 0 of segment
  // 2.
  for (auto segment = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (it - starts_.begin()) - 1));
       segment < frames_.size() && from < to; ++segment) {
    const std::int64_t offset = from - starts_[segment];
    const std::int64_t frames = std::min(frames_[segment] - offset, to - from);
    if (frames <= 0) continue;
    spans.push_back({segment, offset, frames});
    from += frames;
  }
  return spans;
}

}  // namespace kvz
