#pragma once
// Writes one AAC track into an .m4a file, packet by packet, in memory that does not grow with the
// file's length: the joined recording of a meeting of any length.
//
// FFmpeg's muxer (M4aMuxer) keeps an index entry of some 60 bytes per packet until it writes the
// trailer, about 11 MB per hour of audio at 48 kHz. Here the packets go straight into the media
// data and their sizes into an unnamed temporary file beside the output; finish() writes the
// index (the `moov` box, last) from there. The boxes are the ones FFmpeg's ipod muxer writes for
// the same packets (the same chunks, edit list, sample tables and roll group), without its tool
// name, so a reader sees the same track with its exact length in frames.
//
// The file is complete and readable only once finish() has written the index; a muxer dropped
// before that leaves an unreadable file, which its owner removes. Not thread-safe.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "Capture/FfmpegHandles.h"

namespace welm {

class BoundedM4aMuxer {
 public:
  // Creates (or truncates) `path` with mode 0600 for the stream `encoder` produces (one AAC
  // track; its rate is the track's time scale) and writes the header. Throws AudioFileError.
  BoundedM4aMuxer(const std::filesystem::path& path, const AVCodecContext& encoder);
  ~BoundedM4aMuxer();
  BoundedM4aMuxer(const BoundedM4aMuxer&) = delete;
  BoundedM4aMuxer& operator=(const BoundedM4aMuxer&) = delete;

  // Appends a packet whose pts and duration count frames at the stream's rate; pts increase from
  // packet to packet and the first is at most 0 (the encoder's priming lies before frame 0). The
  // packet keeps its data. Throws AudioFileError.
  void write(const AVPacket& packet);

  // Writes the index, closes the file and syncs it to stable storage. Throws AudioFileError.
  void finish();

  const std::filesystem::path& path() const { return path_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;
  struct Chunk {
    std::uint64_t offset = 0;
    std::uint32_t samples = 0;
  };
  struct DurationRun {
    std::uint32_t count = 0;
    std::uint32_t delta = 0;
  };

  void put(std::FILE* file, const void* data, std::size_t size, const char* step);
  void addDuration(std::int64_t delta);
  void writeIndex();

  std::filesystem::path path_;
  File file_;
  File sizes_;  // each packet's size, 4 bytes big-endian; unnamed, gone when closed
  int rate_ = 0;
  int channels_ = 0;
  std::int64_t bitRate_ = 0;
  std::vector<std::uint8_t> decoderConfig_;
  std::uint64_t samples_ = 0;
  std::uint64_t dataBytes_ = 0;
  std::vector<Chunk> chunks_;      // one per MiB of audio
  std::uint64_t chunkBytes_ = 0;   // in the last chunk
  std::vector<DurationRun> durations_;
  std::int64_t firstPts_ = 0;
  std::int64_t lastPts_ = 0;
  std::int64_t lastDuration_ = 0;
  bool finished_ = false;
};

}  // namespace welm
