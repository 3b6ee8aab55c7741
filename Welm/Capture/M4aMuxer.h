#pragma once
// Writes one AAC track into an .m4a file, packet by packet, with its exact length in frames.
//
// The file is complete and readable only once finish() has written the index (the `moov` box
// goes last); a muxer dropped before that leaves an unreadable file, which its owner removes or
// which the session manifest marks as unfinished. Not thread-safe: one thread at a time.
#include <cstdint>
#include <filesystem>

#include "Capture/FfmpegHandles.h"

namespace welm {

class M4aMuxer {
 public:
  // Creates (or truncates) `path` with mode 0600 for the stream `encoder` produces and writes the
  // header. Throws AudioFileError.
  M4aMuxer(const std::filesystem::path& path, const AVCodecContext& encoder);
  M4aMuxer(const M4aMuxer&) = delete;
  M4aMuxer& operator=(const M4aMuxer&) = delete;

  // Appends a packet whose pts and duration count frames at the stream's rate; pts increase from
  // packet to packet. The packet keeps its data (the caller unreferences it). Throws AudioFileError.
  void write(AVPacket& packet);

  // Writes the index, closes the file and syncs it to stable storage. Throws AudioFileError.
  void finish();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  ffmpeg::OutputFormat format_;
  AVStream* stream_ = nullptr;  // owned by format_
  AVRational frameTime_{1, 1};
};

}  // namespace welm
