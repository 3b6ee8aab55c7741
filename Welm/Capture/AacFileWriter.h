#pragma once
// Writes planar 32-bit float audio into an AAC .m4a file with FFmpeg's native encoder.
//
// The file is complete and readable only once close() has drained the encoder and written the
// index (the `moov` box goes last), so a writer that dies mid-file leaves an unreadable file; the
// session manifest says which files were closed. Not thread-safe: one thread at a time.
#include <cstdint>
#include <filesystem>

#include "Capture/AacFileSettings.h"
#include "Capture/AacPacketEncoder.h"
#include "Capture/M4aMuxer.h"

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
  static constexpr std::int64_t kLeadFrames = AacPacketEncoder::kLeadFrames;
  // Before the first write. Throws AudioFileError.
  void lead(const float* const* channels, std::int64_t frames);

  // Encodes what is buffered, drains the encoder, writes the trailer, closes the file and syncs
  // it to stable storage. Throws AudioFileError; the writer is closed afterwards either way.
  void close();
  // The same, with the `frames` frames that follow the last one written (see lead()).
  void close(const float* const* tail, std::int64_t frames);

  std::int64_t framesWritten() const { return encoder_.framesWritten(); }
  const std::filesystem::path& path() const { return muxer_.path(); }

 private:
  AacPacketEncoder encoder_;
  M4aMuxer muxer_;  // after the encoder: it describes the stream the encoder makes
  bool closed_ = false;
};

}  // namespace welm
