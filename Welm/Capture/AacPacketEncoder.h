#pragma once
// Encodes planar 32-bit float audio into AAC packets with FFmpeg's native encoder, for an .m4a
// file (AacFileWriter) or for one piece of a joined recording (SegmentJoiner).
//
// Audio cut from a longer stream can be encoded as it would be inside that stream: lead() gives
// the encoder the audio just before the first frame and finish() the audio just after the last,
// so the edges decode as cleanly as the middle instead of as an abrupt start and stop. Neither
// part reaches the packets: those cover exactly the frames written. Not thread-safe: one thread
// at a time.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "Capture/AacFileSettings.h"
#include "Capture/FfmpegHandles.h"

namespace welm {

class AacPacketEncoder {
 public:
  // Each packet the encoder keeps, in order; pts and duration count frames at the sample rate,
  // frame 0 being the first frame written. The packet stays the encoder's: move its reference
  // out (av_packet_move_ref) or use it before returning. May throw; the encoder is then unusable.
  using Sink = std::function<void(AVPacket& packet)>;

  // At most this much lead and tail are used; of the lead only whole encoder frames.
  static constexpr std::int64_t kLeadFrames = 2048;

  // Opens the encoder. `label` names the file or piece in errors. Throws AudioFileError.
  AacPacketEncoder(const AacFileSettings& settings, std::string label, Sink sink);
  AacPacketEncoder(const AacPacketEncoder&) = delete;
  AacPacketEncoder& operator=(const AacPacketEncoder&) = delete;

  // What the container needs to describe the stream (rate, channels, decoder configuration).
  const AVCodecContext& context() const { return *encoder_; }
  int sampleRate() const { return encoder_->sample_rate; }

  // The audio before frame 0; before the first write. The packet that ends at frame 0 carries the
  // decoder's usual one-frame priming: a file keeps it, a piece that continues another piece's
  // packets does not (`keepPriming` false), since the other piece already holds it. Throws
  // AudioFileError.
  void lead(const float* const* channels, std::int64_t frames, bool keepPriming = true);

  // Appends `frames` frames; `channels` holds one pointer per channel. Throws AudioFileError.
  void write(const float* const* channels, std::int64_t frames);

  // Ends the stream: encodes what is buffered, with the `frames` frames that follow the last one
  // written (may be none), and drains the encoder. Throws AudioFileError; done either way.
  void finish(const float* const* tail = nullptr, std::int64_t frames = 0);

  std::int64_t framesWritten() const { return framesWritten_; }
  bool finished() const { return finished_; }

 private:
  void push(const float* const* channels, std::int64_t frames);
  void encodePending();
  void sendToEncoder(const AVFrame* frame);
  void receivePackets();

  std::string label_;
  Sink sink_;
  ffmpeg::CodecContext encoder_;
  ffmpeg::Frame pending_;  // collects input until one encoder frame is full
  ffmpeg::Packet packet_;
  int frameSize_ = 0;
  int pendingFrames_ = 0;
  std::int64_t framesWritten_ = 0;
  std::int64_t framesSent_ = 0;  // pts of the next frame sent; negative during the lead
  // Packets whose output lies outside [keepFrom_, keepTo_) carry only the lead or the tail.
  std::int64_t keepFrom_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t keepTo_ = std::numeric_limits<std::int64_t>::max();
  bool finished_ = false;
};

}  // namespace welm
