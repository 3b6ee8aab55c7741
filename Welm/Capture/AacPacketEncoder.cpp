#include "Capture/AacPacketEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Capture/AudioFileError.h"
#include "Capture/FfmpegLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace welm {

namespace {

void check(int result, const char* step, const std::string& label) {
  if (result < 0) throw AudioFileError(step, label, result);
}

}  // namespace

AacPacketEncoder::AacPacketEncoder(const AacFileSettings& settings, std::string label, Sink sink)
    : label_(std::move(label)), sink_(std::move(sink)) {
  ffmpeg::routeLogOnce();
  const double roundedRate = std::round(settings.sampleRate);
  if (!(settings.sampleRate > 0) || roundedRate != settings.sampleRate || roundedRate > 384000 ||
      settings.channelCount < 1 || settings.channelCount > 8 || settings.bitRate <= 0) {
    throw AudioFileError("unsupported AAC settings", label_, AVERROR(EINVAL));
  }
  const int rate = static_cast<int>(roundedRate);

  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) throw AudioFileError("no AAC encoder", label_, AVERROR_ENCODER_NOT_FOUND);
  encoder_.reset(avcodec_alloc_context3(codec));
  if (!encoder_) throw AudioFileError("cannot allocate the encoder", label_, AVERROR(ENOMEM));
  encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder_->sample_rate = rate;
  av_channel_layout_default(&encoder_->ch_layout, settings.channelCount);
  encoder_->bit_rate = settings.bitRate;
  encoder_->time_base = AVRational{1, rate};
  // The m4a container keeps the decoder configuration in its header, not in every packet.
  encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The default two-loop coder starts every file with a burst up to twice a tone's level in its
  // first frames, and each segment starts a fresh encoder (the join encodes once more): a click at
  // every segment start. FFmpeg's encoder documentation calls the fast coder the better one above
  // 64 kbit/s; here it also follows a speech or tone signal about 10 dB more closely.
  AVDictionary* coderOptions = nullptr;
  av_dict_set(&coderOptions, "aac_coder", "fast", 0);
  const int opened = avcodec_open2(encoder_.get(), codec, &coderOptions);
  av_dict_free(&coderOptions);
  check(opened, "cannot open the AAC encoder", label_);
  frameSize_ = encoder_->frame_size;

  pending_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!pending_ || !packet_) throw AudioFileError("cannot allocate encoder buffers", label_, AVERROR(ENOMEM));
  pending_->format = AV_SAMPLE_FMT_FLTP;
  pending_->sample_rate = rate;
  check(av_channel_layout_copy(&pending_->ch_layout, &encoder_->ch_layout), "cannot set up encoder buffers", label_);
  pending_->nb_samples = frameSize_;
  check(av_frame_get_buffer(pending_.get(), 0), "cannot allocate encoder buffers", label_);
}

void AacPacketEncoder::lead(const float* const* channels, std::int64_t frames, bool keepPriming) {
  if (finished_ || framesSent_ != 0 || pendingFrames_ != 0) {
    throw AudioFileError("lead after the first frames", label_, AVERROR(EINVAL));
  }
  // The packet before pts 0 is the usual priming: the first real frames are decoded from it and
  // the next one. Earlier packets only warm the encoder up.
  keepFrom_ = keepPriming ? -frameSize_ : 0;
  frames = std::min(frames, kLeadFrames) / frameSize_ * frameSize_;
  if (frames <= 0) return;
  framesSent_ = -frames;  // the lead ends at pts 0
  push(channels, frames);
}

void AacPacketEncoder::write(const float* const* channels, std::int64_t frames) {
  if (finished_) throw AudioFileError("write after the end", label_, AVERROR(EINVAL));
  push(channels, frames);
  framesWritten_ += std::max<std::int64_t>(frames, 0);
}

void AacPacketEncoder::push(const float* const* channels, std::int64_t frames) {
  const int channelCount = encoder_->ch_layout.nb_channels;
  std::int64_t done = 0;
  while (done < frames) {
    if (pendingFrames_ == 0) {
      // The encoder may still hold a reference to the previous buffer.
      check(av_frame_make_writable(pending_.get()), "cannot allocate encoder buffers", label_);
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

void AacPacketEncoder::encodePending() {
  pending_->nb_samples = pendingFrames_;
  pending_->pts = framesSent_;
  framesSent_ += pendingFrames_;
  pendingFrames_ = 0;
  sendToEncoder(pending_.get());
  pending_->nb_samples = frameSize_;
}

void AacPacketEncoder::sendToEncoder(const AVFrame* frame) {
  check(avcodec_send_frame(encoder_.get(), frame), "cannot encode audio", label_);
  receivePackets();
}

void AacPacketEncoder::receivePackets() {
  for (;;) {
    const int result = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    check(result, "cannot encode audio", label_);
    if (packet_->pts < keepFrom_ || packet_->pts >= keepTo_) {
      av_packet_unref(packet_.get());
      continue;
    }
    // The last kept packet ends where the real frames end, not where the tail does. (Compared as a
    // sum: until the end the range is open, and the priming packet's pts is negative.)
    if (packet_->pts + packet_->duration > keepTo_) packet_->duration = keepTo_ - packet_->pts;
    try {
      sink_(*packet_);
    } catch (...) {
      av_packet_unref(packet_.get());
      throw;
    }
    av_packet_unref(packet_.get());
  }
}

void AacPacketEncoder::finish(const float* const* tail, std::int64_t frames) {
  if (finished_) return;
  finished_ = true;
  keepTo_ = framesWritten_;
  if (tail != nullptr && framesWritten_ > 0) push(tail, std::min(frames, kLeadFrames));
  // The native AAC encoder takes a short last frame, so no padding of ours enters the stream.
  if (pendingFrames_ > 0) encodePending();
  sendToEncoder(nullptr);  // drain
}

}  // namespace welm
