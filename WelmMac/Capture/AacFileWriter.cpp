#include "Capture/AacFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <QLoggingCategory>
#include <fcntl.h>
#include <unistd.h>

#include "Capture/AudioFileError.h"
#include "Capture/FfmpegLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcAudioFile, "co.quorvanelab.kvz.mac.AudioFile")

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
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) throw AudioFileError("cannot sync the file", path.string(), AVERROR(error));
}

}  // namespace

AacFileWriter::AacFileWriter(const std::filesystem::path& path, const AacFileSettings& settings) : path_(path) {
  ffmpeg::routeLogOnce();
  openOutput(settings);
}

AacFileWriter::~AacFileWriter() {
  if (closed_) return;
  try {
    close();
  } catch (const AudioFileError& error) {
    qCWarning(lcAudioFile, "audio file not completed: %s", error.what());
  }
}

void AacFileWriter::openOutput(const AacFileSettings& settings) {
  const double roundedRate = std::round(settings.sampleRate);
  if (!(settings.sampleRate > 0) || roundedRate != settings.sampleRate || roundedRate > 384000 ||
      settings.channelCount < 1 || settings.channelCount > 8 || settings.bitRate <= 0) {
    throw AudioFileError("unsupported AAC settings", path_.string(), AVERROR(EINVAL));
  }
  const int rate = static_cast<int>(roundedRate);

  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) throw AudioFileError("no AAC encoder", path_.string(), AVERROR_ENCODER_NOT_FOUND);

  AVFormatContext* rawFormat = nullptr;
  check(avformat_alloc_output_context2(&rawFormat, nullptr, "ipod", path_.c_str()), "cannot set up the m4a muxer", path_);
  format_.reset(rawFormat);

  encoder_.reset(avcodec_alloc_context3(codec));
  if (!encoder_) throw AudioFileError("cannot allocate the encoder", path_.string(), AVERROR(ENOMEM));
  encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder_->sample_rate = rate;
  av_channel_layout_default(&encoder_->ch_layout, settings.channelCount);
  encoder_->bit_rate = settings.bitRate;
  encoder_->time_base = AVRational{1, rate};
  if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The default two-loop coder starts every file with a burst up to twice a tone's level in its
  // first frames, and each segment starts a fresh encoder (the join encodes once more): a click at
  // every segment start. FFmpeg's encoder documentation calls the fast coder the better one above
  // 64 kbit/s; here it also follows a speech or tone signal about 10 dB more closely.
  AVDictionary* coderOptions = nullptr;
  av_dict_set(&coderOptions, "aac_coder", "fast", 0);
  const int opened = avcodec_open2(encoder_.get(), codec, &coderOptions);
  av_dict_free(&coderOptions);
  check(opened, "cannot open the AAC encoder", path_);
  frameSize_ = encoder_->frame_size;

  stream_ = avformat_new_stream(format_.get(), nullptr);
  if (stream_ == nullptr) throw AudioFileError("cannot add the audio stream", path_.string(), AVERROR(ENOMEM));
  stream_->time_base = encoder_->time_base;
  check(avcodec_parameters_from_context(stream_->codecpar, encoder_.get()), "cannot describe the audio stream", path_);

  createPrivateFile(path_);
  check(avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE), "cannot open the file for writing", path_);

  // A movie time scale of one tick per frame makes the edit list state the exact frame count;
  // the default of 1000 rounds the length to whole milliseconds.
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "movie_timescale", rate, 0);
  const int header = avformat_write_header(format_.get(), &options);
  av_dict_free(&options);
  check(header, "cannot write the file header", path_);

  pending_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!pending_ || !packet_) throw AudioFileError("cannot allocate encoder buffers", path_.string(), AVERROR(ENOMEM));
  pending_->format = AV_SAMPLE_FMT_FLTP;
  pending_->sample_rate = rate;
  check(av_channel_layout_copy(&pending_->ch_layout, &encoder_->ch_layout), "cannot set up encoder buffers", path_);
  pending_->nb_samples = frameSize_;
  check(av_frame_get_buffer(pending_.get(), 0), "cannot allocate encoder buffers", path_);
}

void AacFileWriter::lead(const float* const* channels, std::int64_t frames) {
  if (closed_ || framesSent_ != 0 || pendingFrames_ != 0) {
    throw AudioFileError("lead after the first frames", path_.string(), AVERROR(EINVAL));
  }
  frames = std::min(frames, kLeadFrames) / frameSize_ * frameSize_;
  if (frames <= 0) return;
  // The lead ends at pts 0. The packet before pts 0 stays: it is the usual priming, and the first
  // real frames are decoded from it and the next one. Earlier packets only warm the encoder up.
  framesSent_ = -frames;
  keepFrom_ = -frameSize_;
  push(channels, frames);
}

void AacFileWriter::write(const float* const* channels, std::int64_t frames) {
  if (closed_) throw AudioFileError("write after close", path_.string(), AVERROR(EINVAL));
  push(channels, frames);
  framesWritten_ += std::max<std::int64_t>(frames, 0);
}

void AacFileWriter::push(const float* const* channels, std::int64_t frames) {
  const int channelCount = encoder_->ch_layout.nb_channels;
  std::int64_t done = 0;
  while (done < frames) {
    if (pendingFrames_ == 0) {
      // The encoder may still hold a reference to the previous buffer.
      check(av_frame_make_writable(pending_.get()), "cannot allocate encoder buffers", path_);
    }
    const int take = static_cast<int>(std::min<std::int64_t>(frames - done, frameSize_ - pendingFrames_));
    for (int c = 0; c < channelCount; ++c) {
      auto* target = reinterpret_cast<float*>(pending_->extended_data[c]) + pendingFrames_;
      std::memcpy(target, channels[c] + done, sizeof(float) * static_cast<std::size_t>(take));
    }
    pendingFrames_ += take;
    done += take;
    if (pendingFrames_ == frameSize_) encodePending();
  }
}

void AacFileWriter::encodePending() {
  pending_->nb_samples = pendingFrames_;
  pending_->pts = framesSent_;
  framesSent_ += pendingFrames_;
  pendingFrames_ = 0;
  sendToEncoder(pending_.get());
  pending_->nb_samples = frameSize_;
}

void AacFileWriter::sendToEncoder(const AVFrame* frame) {
  check(avcodec_send_frame(encoder_.get(), frame), "cannot encode audio", path_);
  receivePackets();
}

void AacFileWriter::receivePackets() {
  for (;;) {
    const int result = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    check(result, "cannot encode audio", path_);
    if (packet_->pts < keepFrom_ || packet_->pts >= keepTo_) {
      av_packet_unref(packet_.get());
      continue;
    }
    // The last kept packet ends where the real frames end, not where the tail does. (Compared as a
    // sum: until close the end is open, and the priming packet's pts is negative.)
    if (packet_->pts + packet_->duration > keepTo_) packet_->duration = keepTo_ - packet_->pts;
    av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    const int written = av_write_frame(format_.get(), packet_.get());
    av_packet_unref(packet_.get());
    check(written, "cannot write audio to the file", path_);
  }
}

void AacFileWriter::close() { close(nullptr, 0); }

void AacFileWriter::close(const float* const* tail, std::int64_t frames) {
  if (closed_) return;
  closed_ = true;
  keepTo_ = framesWritten_;
  if (tail != nullptr && framesWritten_ > 0) push(tail, std::min(frames, kLeadFrames));
  finishFile();
}

void AacFileWriter::finishFile() {
  // The native AAC encoder takes a short last frame, so no padding of ours enters the file.
  if (pendingFrames_ > 0) encodePending();
  sendToEncoder(nullptr);  // drain the encoder before the trailer
  check(av_write_trailer(format_.get()), "cannot write the file index", path_);
  check(avio_closep(&format_->pb), "cannot close the file", path_);
  syncToDisk(path_);
}

}  // namespace welm
