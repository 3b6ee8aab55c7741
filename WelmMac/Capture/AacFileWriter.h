#pragma once
// Writes planar 32-bit float audio into an AAC .m4a file with FFmpeg's native encoder.
//
// The file is complete and readable only once close() has drained the encoder and written the
// index (the `moov` box goes last), so a writer that dies mid-file leaves an unreadable file; the
// session manifest says which files were closed. Not thread-safe: one thread at a time.
#include <cstdint>
#include <filesystem>
#include <limits>

#include "Capture/AacFileSettings.h"
#include "Capture/FfmpegHandles.h"

namespace welm {

class AacFileWriter {
 public:
  // Creates (or truncates) `path` with mode 0600 and writes the header. Throws AudioFileError.
  AacFileWriter(const std::filesystem::path& path, const AacFileSettings& settings);
  // Completes the file when close() was not called; a failure is logged, not thrown.
  ~AacFileWriter();
  AacFileWriter(const AacFileWriter&) = delete;
  AacFileWriter& operator=(const AacFileWriter&) = delete;

  // Appends `frames` frames; `channels` holds one pointer per channel. Throws AudioFileError.
  void write(const float* const* channels, std::int64_t frames);

  // A file cut from a longer stream: the encoder starts on the audio just before the file's first
  // frame and ends on the audio just after its last, as it would inside one long file, so the
  // file's edges decode as cleanly as its middle instead of as an abrupt start and stop. At most
  // kLeadFrames count, of the lead only whole encoder frames; neither part is stored: the file
  // holds exactly the frames written, with the usual one-frame priming.
  static constexpr std::int64_t kLeadFrames = 2048;
  // Before the first write. Throws AudioFileError.
  void lead(const float* const* channels, std::int64_t frames);

  // Encodes what is buffered, drains the encoder, writes the trailer, closes the file and syncs
  // it to stable storage. Throws AudioFileError; the writer is closed afterwards either way.
  void close();
  // The same, with the `frames` frames that follow the last one written (see lead()).
  void close(const float* const* tail, std::int64_t frames);

  std::int64_t framesWritten() const { return framesWritten_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  void openOutput(const AacFileSettings& settings);
  void push(const float* const* channels, std::int64_t frames);
  void encodePending();
  void sendToEncoder(const AVFrame* frame);
  void receivePackets();
  void finishFile();

  std::filesystem::path path_;
  ffmpeg::OutputFormat format_;
  ffmpeg::CodecContext encoder_;
  ffmpeg::Frame pending_;  // collects input until one encoder frame is full
  ffmpeg::Packet packet_;
  AVStream* stream_ = nullptr;  // owned by format_
  int frameSize_ = 0;
  int pendingFrames_ = 0;
  std::int64_t framesWritten_ = 0;
  std::int64_t framesSent_ = 0;  // pts of the next frame sent; negative during the lead
  // Packets whose output lies outside [keepFrom_, keepTo_) carry only the lead or the tail.
  std::int64_t keepFrom_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t keepTo_ = std::numeric_limits<std::int64_t>::max();
  bool closed_ = false;
};

}  // namespace welm
