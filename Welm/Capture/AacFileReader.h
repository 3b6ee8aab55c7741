#pragma once
// Reads an AAC file (as AacFileWriter writes it) back as planar 32-bit float, in blocks.
//
// The decoder drops the encoder's priming by itself; the padding after the last real frame is
// cut here at the length the container states. Not thread-safe: one thread at a time.
#include <cstdint>
#include <filesystem>

#include "Capture/FfmpegHandles.h"

namespace welm {

class AacFileReader {
 public:
  // Opens `path` and its AAC stream. Throws AudioFileError.
  explicit AacFileReader(const std::filesystem::path& path);
  AacFileReader(const AacFileReader&) = delete;
  AacFileReader& operator=(const AacFileReader&) = delete;

  int channelCount() const { return channelCount_; }
  int sampleRate() const { return sampleRate_; }
  // Frames in the file as its container states them.
  std::int64_t length() const { return length_; }
  std::int64_t position() const { return position_; }

  // Reads up to `frames` frames (never past length()) into `channels`, one pointer per channel,
  // and returns how many it read; 0 once the position is at the length. When the audio ends
  // before the length, the frames up to there are returned and the next read throws an
  // AudioFileError whose isEndOfFile() is true. Other failures throw AudioFileError.
  std::int64_t read(float* const* channels, std::int64_t frames);

  // Moves to frame `frame` (at most the length) before the first read, without decoding what lies
  // before it: the packets up to there are only read, and the one just before the frame's packet
  // is decoded so that the overlap is complete. The frames read from there are exactly those a
  // read from the start would give. When the audio ends before `frame`, throws an AudioFileError
  // whose isEndOfFile() is true; other failures throw AudioFileError.
  void skipTo(std::int64_t frame);

 private:
  void openInput();
  bool decodeNextFrame();
  bool readPacket();
  void sendPacket(AVPacket* packet);

  std::filesystem::path path_;
  ffmpeg::InputFormat format_;
  ffmpeg::CodecContext decoder_;
  ffmpeg::Frame frame_;
  ffmpeg::Packet packet_;
  int streamIndex_ = -1;
  int channelCount_ = 0;
  int sampleRate_ = 0;
  std::int64_t length_ = 0;
  std::int64_t position_ = 0;
  int frameOffset_ = 0;  // frames of frame_ already handed out
  std::int64_t discard_ = 0;  // decoded frames still to drop after skipTo()
  bool started_ = false;      // a packet went to the decoder
  bool inputDrained_ = false;
  bool decoderDrained_ = false;
};

}  // namespace welm
