/*
 * Joins an encoder to a muxer: samples passed to lead(), write() and close() go into the encoder,
 * whose sink writes each kept packet straight to the file. After closing, further audio is refused
 * and another close() does nothing.
 */
#include "Capture/AacFileWriter.h"

#include <QLoggingCategory>

#include "Capture/AudioFileError.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcAudioFile, "co.quorvanelab.kvz.AudioFile")

}  // namespace

// The sink refers to muxer_, which is built second; this works because the encoder emits no
// packets while it is being constructed.
AacFileWriter::AacFileWriter(const std::filesystem::path& path, const AacFileSettings& settings)
    : encoder_(settings, path.string(), [this](AVPacket& packet) { muxer_.write(packet); }),
      muxer_(path, encoder_.context()) {}

AacFileWriter::~AacFileWriter() {
  if (closed_) return;
  try {
    close();
  } catch (const AudioFileError& error) {
    qCWarning(lcAudioFile, "audio file not completed: %s", error.what());
  }
}

void AacFileWriter::lead(const float* const* channels, std::int64_t frames) {
  if (closed_) throw AudioFileError("lead after close", path().string(), AVERROR(EINVAL));
  encoder_.lead(channels, frames);
}

void AacFileWriter::write(const float* const* channels, std::int64_t frames) {
  if (closed_) throw AudioFileError("write after close", path().string(), AVERROR(EINVAL));
  encoder_.write(channels, frames);
}

void AacFileWriter::close() { close(nullptr, 0); }

void AacFileWriter::close(const float* const* tail, std::int64_t frames) {
  if (closed_) return;
  // Set before the work, so that after a failed close the destructor does not try again.
  closed_ = true;
  encoder_.finish(tail, frames);  // drained before the trailer
  muxer_.finish();
}

}  // namespace welm
