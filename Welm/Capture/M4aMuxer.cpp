/*
 * Wraps FFmpeg's muxer for a single audio track: the constructor creates the file and writes the
 * header, write() appends packets, and finish() adds the index and forces everything to disk. Each
 * failing step throws an AudioFileError that names the step and the path.
 */
#include "Capture/M4aMuxer.h"

#include <fcntl.h>
#include <unistd.h>

#include "Capture/AudioFileError.h"
#include "Capture/FfmpegLog.h"

namespace welm {

namespace {

void check(int result, const char* step, const std::filesystem::path& path) {
  if (result < 0) throw AudioFileError(step, path.string(), result);
}

// The file is created here so that it gets mode 0600; FFmpeg's file protocol would use 0666.
void createPrivateFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw AudioFileError("cannot create the file", path.string(), AVERROR(errno));
  ::close(fd);
}

void syncToDisk(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw AudioFileError("cannot reopen the file to sync it", path.string(), AVERROR(errno));
  // fsync flushes the file's data whichever descriptor wrote it, so a read-only one will do.
  const int result = ::fsync(fd);
  // Saved first because close() may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (result != 0) throw AudioFileError("cannot sync the file", path.string(), AVERROR(error));
}

}  // namespace

M4aMuxer::M4aMuxer(const std::filesystem::path& path, const AVCodecContext& encoder) : path_(path) {
  ffmpeg::routeLogOnce();
  AVFormatContext* rawFormat = nullptr;
  check(avformat_alloc_output_context2(&rawFormat, nullptr, "ipod", path_.c_str()), "cannot set up the m4a muxer", path_);
  // Owned from here on, so a throw further down frees the context.
  format_.reset(rawFormat);

  frameTime_ = AVRational{1, encoder.sample_rate};
  stream_ = avformat_new_stream(format_.get(), nullptr);
  if (stream_ == nullptr) throw AudioFileError("cannot add the audio stream", path_.string(), AVERROR(ENOMEM));
  // Only a hint: writing the header may change the stream's time base, which is why write()
  // rescales from frameTime_.
  stream_->time_base = frameTime_;
  check(avcodec_parameters_from_context(stream_->codecpar, &encoder), "cannot describe the audio stream", path_);

  // Must come before avio_open, which then opens the existing file and leaves its mode alone.
  createPrivateFile(path_);
  check(avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE), "cannot open the file for writing", path_);

  // A movie time scale of one tick per frame makes the edit list state the exact frame count;
  // the default of 1000 rounds the length to whole milliseconds.
  AVDictionary* options = nullptr;
  // At 48 kHz, 1000 frames last 20.83 ms; in whole milliseconds that becomes 21 ms, or 1008
  // frames.
  av_dict_set_int(&options, "movie_timescale", encoder.sample_rate, 0);
  const int header = avformat_write_header(format_.get(), &options);
  av_dict_free(&options);
  // Checked only after the dictionary is freed, so a throw doesn't leak it.
  check(header, "cannot write the file header", path_);
}

void M4aMuxer::write(AVPacket& packet) {
  // Changes the caller's packet in place; its timestamps no longer count frames afterwards.
  av_packet_rescale_ts(&packet, frameTime_, stream_->time_base);
  packet.stream_index = stream_->index;
  check(av_write_frame(format_.get(), &packet), "cannot write audio to the file", path_);
}

void M4aMuxer::finish() {
  check(av_write_trailer(format_.get()), "cannot write the file index", path_);
  // Flushes FFmpeg's buffered bytes, so it has to precede the sync, and nulls pb so the deleter
  // doesn't close it again.
  check(avio_closep(&format_->pb), "cannot close the file", path_);
  syncToDisk(path_);
}

}  // namespace welm
