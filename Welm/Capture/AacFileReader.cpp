/*
 * Decodes one AAC stream through FFmpeg and hands it out as planar float in the block sizes the
 * caller asks for. Opening picks the stream, sets up the decoder and works out the length. read()
 * copies from the current decoded frame and calls decodeNextFrame() once that is used up, which
 * pulls packets in through readPacket() and sendPacket(). skipTo() feeds the decoder through the
 * same two helpers and leaves discard_ for decodeNextFrame() to work off, so it has to come before
 * the first read.
 */
#include "Capture/AacFileReader.h"

#include <algorithm>
#include <cstring>

#include "Capture/AudioFileError.h"
#include "Capture/FfmpegLog.h"

namespace welm {

namespace {

// Only negative results are errors: zero and positive values pass, which lets a stream index go
// through the same test.
void check(int result, const char* step, const std::filesystem::path& path) {
  if (result < 0) throw AudioFileError(step, path.string(), result);
}

}  // namespace

AacFileReader::AacFileReader(const std::filesystem::path& path) : path_(path) {
  ffmpeg::routeLogOnce();
  openInput();
}

void AacFileReader::openInput() {
  // A raw pointer first, because FFmpeg fills it in; a failed open frees the context itself, so
  // format_ takes ownership only after success.
  AVFormatContext* rawFormat = nullptr;
  check(avformat_open_input(&rawFormat, path_.c_str(), nullptr, nullptr), "cannot open the audio file", path_);
  format_.reset(rawFormat);

  const AVCodec* codec = nullptr;
  streamIndex_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  check(streamIndex_, "no audio stream in the file", path_);
  const AVStream* stream = format_->streams[streamIndex_];
  if (stream->codecpar->codec_id != AV_CODEC_ID_AAC || codec == nullptr) {
    throw AudioFileError("the audio stream is not AAC", path_.string(), AVERROR_DECODER_NOT_FOUND);
  }

  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) throw AudioFileError("cannot allocate the decoder", path_.string(), AVERROR(ENOMEM));
  check(avcodec_parameters_to_context(decoder_.get(), stream->codecpar), "cannot set up the AAC decoder", path_);
  decoder_->pkt_timebase = stream->time_base;
  check(avcodec_open2(decoder_.get(), codec, nullptr), "cannot open the AAC decoder", path_);
  // read() copies each channel from its own plane as float, so any other sample layout would be
  // misread.
  if (decoder_->sample_fmt != AV_SAMPLE_FMT_FLTP) {
    throw AudioFileError("the AAC decoder does not give planar float", path_.string(), AVERROR(EINVAL));
  }

  channelCount_ = stream->codecpar->ch_layout.nb_channels;
  sampleRate_ = stream->codecpar->sample_rate;
  if (channelCount_ < 1 || sampleRate_ < 1) {
    throw AudioFileError("the audio stream has no channel count or rate", path_.string(), AVERROR_INVALIDDATA);
  }

  // The edit list gives the length without priming and padding; our writer states it in frames.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    // Converts container ticks to frames: 2500 ticks of 1/1000 s at 48000 Hz become 120000 frames.
    length_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, sampleRate_});
  } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    length_ = av_rescale_q(format_->duration, AV_TIME_BASE_Q, AVRational{1, sampleRate_});
  } else {
    throw AudioFileError("the file states no length", path_.string(), AVERROR_INVALIDDATA);
  }

  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) throw AudioFileError("cannot allocate decoder buffers", path_.string(), AVERROR(ENOMEM));
}

std::int64_t AacFileReader::read(float* const* channels, std::int64_t frames) {
  // Clamping to the length is what cuts the end padding: with length 1500 and position 1024, a
  // request for 1024 frames gets 476.
  const std::int64_t wanted = std::min(frames, length_ - position_);
  std::int64_t done = 0;
  while (done < wanted) {
    if (frameOffset_ >= frame_->nb_samples) {
      if (decodeNextFrame()) continue;
      // Frames already copied are returned first; the decoder stays drained, so the next call
      // arrives here with nothing done and throws.
      if (done > 0) break;
      throw AudioFileError("the audio ends before the file's stated length", path_.string(), AVERROR_EOF,
                           AudioFileError::Kind::endOfFile);
    }
    const int take = static_cast<int>(std::min<std::int64_t>(wanted - done, frame_->nb_samples - frameOffset_));
    for (int c = 0; c < channelCount_; ++c) {
      const auto* source = reinterpret_cast<const float*>(frame_->extended_data[c]) + frameOffset_;
      std::memcpy(channels[c] + done, source, sizeof(float) * static_cast<std::size_t>(take));
    }
    frameOffset_ += take;
    done += take;
  }
  position_ += done;
  return done;
}

void AacFileReader::skipTo(std::int64_t frame) {
  if (started_ || position_ != 0) throw AudioFileError("skip after the first read", path_.string(), AVERROR(EINVAL));
  frame = std::clamp<std::int64_t>(frame, 0, length_);
  if (frame == length_) {
    position_ = length_;  // nothing left to read
    return;
  }
  const AVRational streamTime = format_->streams[streamIndex_]->time_base;
  const AVRational frameTime{1, sampleRate_};
  ffmpeg::Packet previous(av_packet_alloc());
  if (!previous) throw AudioFileError("cannot allocate decoder buffers", path_.string(), AVERROR(ENOMEM));
  int packetsBefore = 0;
  for (;;) {
    if (!readPacket()) {
      throw AudioFileError("the audio ends before the file's stated length", path_.string(), AVERROR_EOF,
                           AudioFileError::Kind::endOfFile);
    }
    // A packet decodes to the frames from its pts on (the first packet, the priming, to those
    // before frame 0).
    const bool timed = packet_->pts != AV_NOPTS_VALUE && packet_->duration > 0;
    const std::int64_t start = timed ? av_rescale_q(packet_->pts, streamTime, frameTime) : 0;
    const std::int64_t end = timed ? start + av_rescale_q(packet_->duration, streamTime, frameTime) : 0;
    if (timed && end <= frame) {
      av_packet_unref(previous.get());
      // The move leaves packet_ blank for the next read, and previous must drop its old reference
      // first or that would leak.
      av_packet_move_ref(previous.get(), packet_.get());
      ++packetsBefore;
      continue;
    }
    if (!timed || packetsBefore < 2) {
      // Near the start (or without timing) decode from the first packet, whose priming the
      // decoder drops by itself, and drop the frames before `frame`.
      if (!timed && packetsBefore > 0) throw AudioFileError("the audio packets have no timing", path_.string(), AVERROR_INVALIDDATA);
      // For frame 500 with 1024-frame packets, the priming packet ends at 0 and waits in previous;
      // it goes in first, then the packet covering 0 to 1024, and 500 frames are dropped.
      if (packetsBefore == 1) sendPacket(previous.get());
      sendPacket(packet_.get());
      discard_ = frame;
    } else {
      // The packet before carries the first half of this packet's overlap: decode it, drop what
      // it gives, and keep what this packet gives from `frame` on.
      sendPacket(previous.get());
      // Output of the earlier packet has to be emptied here, before the next one is sent; left in
      // the decoder, it would be counted against discard_ and shift the position.
      for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == AVERROR(EAGAIN)) break;
        check(received, "cannot decode the audio", path_);
        av_frame_unref(frame_.get());
      }
      sendPacket(packet_.get());
      // For frame 5000 with 1024-frame packets, the packet found starts at 4096, so 904 of its
      // frames are dropped and 120 remain.
      discard_ = frame - start;
    }
    position_ = frame;
    return;
  }
}

void AacFileReader::sendPacket(AVPacket* packet) {
  started_ = true;
  const int sent = avcodec_send_packet(decoder_.get(), packet);
  // The decoder keeps its own reference to the data, so ours is released before the result is
  // checked and a throw leaves nothing held.
  av_packet_unref(packet);
  check(sent, "cannot decode the audio", path_);
}

bool AacFileReader::readPacket() {
  for (;;) {
    const int readResult = av_read_frame(format_.get(), packet_.get());
    if (readResult == AVERROR_EOF) return false;
    check(readResult, "cannot read the audio file", path_);
    if ((packet_->flags & AV_PKT_FLAG_CORRUPT) != 0) {
      // The demuxer flags a packet cut short by the end of the data (a truncated file): what
      // came before it is all there is to read.
      av_packet_unref(packet_.get());
      return false;
    }
    if (packet_->stream_index == streamIndex_) return true;
    av_packet_unref(packet_.get());
  }
}

bool AacFileReader::decodeNextFrame() {
  // Resetting both leaves an empty frame with nb_samples 0, so read() finds nothing stale to copy
  // when this returns false.
  frameOffset_ = 0;
  av_frame_unref(frame_.get());
  while (!decoderDrained_) {
    const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (received == 0) {
      if (frame_->format != AV_SAMPLE_FMT_FLTP || frame_->ch_layout.nb_channels != channelCount_) {
        throw AudioFileError("the audio changes its format mid-file", path_.string(), AVERROR_INVALIDDATA);
      }
      // The skip may span several frames: with 1500 to discard and 1024-frame output, the first
      // frame goes entirely and the second starts at offset 476.
      const auto dropped = static_cast<int>(std::min<std::int64_t>(discard_, frame_->nb_samples));
      discard_ -= dropped;
      frameOffset_ = dropped;
      if (frameOffset_ < frame_->nb_samples) return true;
      frameOffset_ = 0;
      av_frame_unref(frame_.get());
      continue;
    }
    if (received == AVERROR_EOF) {
      decoderDrained_ = true;
      break;
    }
    if (received != AVERROR(EAGAIN)) check(received, "cannot decode the audio", path_);

    if (inputDrained_) {  // a flushed decoder never asks for more; treat it as drained
      decoderDrained_ = true;
      break;
    }
    if (!readPacket()) {
      inputDrained_ = true;
      started_ = true;
      // A null packet starts the flush: the decoder gives out the frames it still holds, then
      // reports AVERROR_EOF.
      check(avcodec_send_packet(decoder_.get(), nullptr), "cannot decode the audio", path_);
      continue;
    }
    sendPacket(packet_.get());
  }
  return false;
}

}  // namespace welm
