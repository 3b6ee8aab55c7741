#pragma once
// How the join cuts a recording into pieces that are encoded on their own and whose packets,
// written one after the other, make one stream.
//
// The joined stream is the segments' frames one after another. Every piece but the last starts
// and ends on the encoder's frame grid, so each piece's packets sit exactly where one encoder
// running over the whole recording would put them. A piece is encoded with the audio around it
// (the lead before, the tail after), so that at its edges the encoder decides as it would in the
// middle of the stream and the pieces meet without a seam.
#include <cstdint>
#include <vector>

namespace kvz {

// Frames [begin, end) of the joined stream, read with the frames [readFrom, readTo) around them.
struct JoinPiece {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t readFrom = 0;  // begin minus the lead: whole encoder frames, none for the first piece
  std::int64_t readTo = 0;    // end plus the tail, at most the stream's end

  friend bool operator==(const JoinPiece&, const JoinPiece&) = default;
};

// Frames [from, from + frames) of segment `segment` (an index into the plan's segment list).
struct SegmentSpan {
  std::size_t segment = 0;
  std::int64_t from = 0;
  std::int64_t frames = 0;

  friend bool operator==(const SegmentSpan&, const SegmentSpan&) = default;
};

class JoinPlan {
 public:
  // `segmentFrames`: the frames each segment gives, in join order (0 or less counts as none).
  // `pieceFrames` is rounded up to whole `encoderFrame`s (at least one); `leadFrames` down to them.
  JoinPlan(std::vector<std::int64_t> segmentFrames, std::int64_t pieceFrames, std::int64_t encoderFrame,
           std::int64_t leadFrames);

  std::int64_t totalFrames() const { return total_; }
  const std::vector<std::int64_t>& segmentFrames() const { return frames_; }
  std::size_t pieceCount() const;
  // Piece `index` (< pieceCount()).
  JoinPiece piece(std::size_t index) const;
  // Where frames [from, to) of the joined stream lie, in order; clipped to the stream.
  std::vector<SegmentSpan> spans(std::int64_t from, std::int64_t to) const;

 private:
  std::vector<std::int64_t> frames_;
  std::vector<std::int64_t> starts_;  // first joined frame of each segment
  std::int64_t total_ = 0;
  std::int64_t pieceFrames_ = 0;
  std::int64_t leadFrames_ = 0;
};

}  // namespace kvz
