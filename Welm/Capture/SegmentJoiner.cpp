#include "Capture/SegmentJoiner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <QLoggingCategory>
#include <fcntl.h>
#include <unistd.h>

#include "Capture/AacFileReader.h"
#include "Capture/AacFileSettings.h"
#include "Capture/AacPacketEncoder.h"
#include "Capture/AudioFileError.h"
#include "Capture/BoundedM4aMuxer.h"
#include "Capture/FfmpegHandles.h"
#include "KVZCore/Recording/CaptureError.h"
#include "KVZCore/Recording/JoinPlan.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcJoin, "co.quorvanelab.kvz.SegmentJoiner")

namespace fs = std::filesystem;

constexpr std::int64_t kBlockFrames = 8192;

using Packets = std::vector<ffmpeg::Packet>;

// A segment's audio ended before the frames the plan counted on; the plan is made again with the
// segment's true length.
struct ShortSegment {
  std::size_t segment;
};

// Set when a worker or the writer fails, or the caller cancels: every thread stops at its next block.
struct Abort {
  std::atomic<bool> raised = false;
  std::stop_token cancel;
  bool requested() const { return raised.load(std::memory_order_relaxed) || cancel.stop_requested(); }
};

// Reads frames [from, to) of the joined stream, segment after segment.
class StreamReader {
 public:
  StreamReader(const std::vector<SegmentJoiner::Segment>& segments, const kvz::JoinPlan& plan, std::int64_t from,
               std::int64_t to)
      : segments_(segments), spans_(plan.spans(from, to)) {}

  // Fills `frames` frames (all of them, or throws).
  void read(float* const* channels, std::int64_t frames) {
    std::int64_t done = 0;
    while (done < frames) {
      if (!reader_ || left_ == 0) openNext();
      float* at[] = {channels[0] + done, channels[1] + done};
      std::int64_t got = 0;
      try {
        got = reader_->read(at, std::min(frames - done, left_));
      } catch (const AudioFileError& error) {
        if (error.isEndOfFile()) throw ShortSegment{spans_[next_ - 1].segment};
        throw;
      }
      if (got == 0) throw ShortSegment{spans_[next_ - 1].segment};
      done += got;
      left_ -= got;
    }
  }

 private:
  void openNext() {
    if (next_ >= spans_.size()) throw AudioFileError("read past the joined audio", "", AVERROR_BUG);
    const kvz::SegmentSpan& span = spans_[next_++];
    reader_.reset();
    reader_.emplace(segments_[span.segment].file);
    try {
      reader_->skipTo(span.from);
    } catch (const AudioFileError& error) {
      if (error.isEndOfFile()) throw ShortSegment{span.segment};
      throw;
    }
    left_ = span.frames;
  }

  const std::vector<SegmentJoiner::Segment>& segments_;
  std::vector<kvz::SegmentSpan> spans_;
  std::size_t next_ = 0;
  std::optional<AacFileReader> reader_;
  std::int64_t left_ = 0;
};

// Encodes one piece: its lead, its frames and its tail. The packets count frames from the piece's
// first frame.
Packets encodePiece(const std::vector<SegmentJoiner::Segment>& segments, const kvz::JoinPlan& plan,
                    const kvz::JoinPiece& piece, const AacFileSettings& settings, const std::string& label,
                    const Abort& abort) {
  Packets packets;
  AacPacketEncoder encoder(settings, label, [&packets](AVPacket& packet) {
    ffmpeg::Packet kept(av_packet_alloc());
    if (!kept) throw AudioFileError("cannot keep an encoded packet", "", AVERROR(ENOMEM));
    av_packet_move_ref(kept.get(), &packet);
    packets.push_back(std::move(kept));
  });
  StreamReader reader(segments, plan, piece.readFrom, piece.readTo);
  std::vector<float> left(kBlockFrames), right(kBlockFrames);
  float* block[] = {left.data(), right.data()};

  // The first piece starts the file: it keeps the priming packet; the others continue a stream
  // whose packet before their first frame the previous piece holds.
  if (piece.begin > piece.readFrom) {
    reader.read(block, piece.begin - piece.readFrom);
    encoder.lead(block, piece.begin - piece.readFrom, /*keepPriming=*/false);
  }
  for (std::int64_t at = piece.begin; at < piece.end;) {
    if (abort.requested()) return {};
    const std::int64_t n = std::min(kBlockFrames, piece.end - at);
    reader.read(block, n);
    encoder.write(block, n);
    at += n;
  }
  const std::int64_t tail = piece.readTo - piece.end;
  if (tail > 0) reader.read(block, tail);
  encoder.finish(tail > 0 ? block : nullptr, tail);
  return packets;
}

// The frames a segment gives: its manifest count, or less when its file states fewer.
std::vector<std::int64_t> plannedFrames(const std::vector<SegmentJoiner::Segment>& segments, double sampleRate) {
  std::vector<std::int64_t> frames;
  for (const auto& segment : segments) {
    const AacFileReader reader(segment.file);
    if (reader.channelCount() != 2 || static_cast<double>(reader.sampleRate()) != sampleRate) {
      throw kvz::CaptureError::formatUnavailable("read buffer for " + segment.file.filename().string());
    }
    frames.push_back(std::clamp<std::int64_t>(reader.length(), 0, std::max<std::int64_t>(segment.frames, 0)));
  }
  return frames;
}

// The frames a segment whose audio ends early really gives, up to `limit`.
std::int64_t readableFrames(const fs::path& file, std::int64_t limit) {
  AacFileReader reader(file);
  std::vector<float> left(kBlockFrames), right(kBlockFrames);
  float* block[] = {left.data(), right.data()};
  std::int64_t total = 0;
  while (total < limit) {
    try {
      const std::int64_t got = reader.read(block, std::min(kBlockFrames, limit - total));
      if (got == 0) break;
      total += got;
    } catch (const AudioFileError& error) {
      if (!error.isEndOfFile()) throw;
      break;
    }
  }
  return total;
}

void syncDirectory(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0) qCWarning(lcJoin, "could not sync the folder of the joined file");
  ::close(fd);
}

// One attempt at the join with the given frame counts. Throws ShortSegment when a segment turns
// out shorter; whatever it throws, the temporary file is gone.
std::int64_t joinOnce(const std::vector<SegmentJoiner::Segment>& segments, const std::vector<std::int64_t>& frames,
                      const fs::path& output, const AacFileSettings& settings, std::stop_token cancel,
                      const SegmentJoiner::Options& options) {
  // Beside the output, with the same extension (the m4a muxer warns about any other).
  fs::path temporary = output;
  temporary.replace_filename(output.stem().string() + ".joining" + output.extension().string());
  // Describes the stream for the muxer; every piece's encoder has the same settings.
  const AacPacketEncoder model(settings, temporary.string(), [](AVPacket&) {});
  const kvz::JoinPlan plan(frames, options.pieceFrames, model.context().frame_size, AacPacketEncoder::kLeadFrames);
  const std::size_t pieceCount = plan.pieceCount();

  std::optional<BoundedM4aMuxer> muxer(std::in_place, temporary, model.context());
  Abort abort;
  abort.cancel = cancel;
  std::mutex mutex;
  std::condition_variable_any changed;
  std::size_t nextPiece = 0, written = 0;
  std::map<std::size_t, Packets> done;
  std::exception_ptr failure;

  const std::size_t workerCount =
      std::min<std::size_t>(pieceCount, static_cast<std::size_t>(std::max(options.workers, 1)));
  // Pieces ahead of the writer wait with their packets; this many at most.
  const std::size_t window = 2 * workerCount;
  const auto fail = [&](std::exception_ptr error) {
    const std::lock_guard lock(mutex);
    if (!failure) failure = std::move(error);
    abort.raised = true;
    changed.notify_all();
  };
  const auto work = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return abort.raised || nextPiece >= pieceCount || nextPiece < written + window; });
        if (abort.raised || nextPiece >= pieceCount) return;
        index = nextPiece++;
      }
      try {
        Packets packets = encodePiece(segments, plan, plan.piece(index), settings, temporary.string(), abort);
        const std::lock_guard lock(mutex);
        done.emplace(index, std::move(packets));
        changed.notify_all();
      } catch (...) {
        fail(std::current_exception());
        return;
      }
    }
  };

  std::int64_t total = 0;
  {
    std::vector<std::jthread> workers;
    workers.reserve(workerCount);
    try {
      for (std::size_t i = 0; i < workerCount; ++i) workers.emplace_back(work);
      for (std::size_t index = 0; index < pieceCount; ++index) {
        Packets packets;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, cancel, [&] { return abort.raised || done.contains(index); });
          if (abort.raised || cancel.stop_requested()) break;
          packets = std::move(done.extract(index).mapped());
          written = index + 1;
          changed.notify_all();
        }
        const std::int64_t begin = plan.piece(index).begin;
        for (auto& packet : packets) {
          packet->pts += begin;
          packet->dts = packet->pts;
          muxer->write(*packet);
        }
      }
    } catch (...) {
      fail(std::current_exception());
    }
    {
      // Lets waiting workers go; set under the lock so that none misses it between check and wait.
      const std::lock_guard lock(mutex);
      abort.raised = true;
      changed.notify_all();
    }
  }  // the workers are joined here

  std::exception_ptr error = failure;
  if (!error && cancel.stop_requested()) error = std::make_exception_ptr(SegmentJoiner::Cancelled());
  if (!error) {
    try {
      muxer->finish();
      muxer.reset();
      fs::rename(temporary, output);
      syncDirectory(output.parent_path());
      total = plan.totalFrames();
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (error) {
    muxer.reset();
    std::error_code ec;
    fs::remove(temporary, ec);
    std::rethrow_exception(error);
  }
  return total;
}

}  // namespace

int SegmentJoiner::defaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? static_cast<int>(cores) - 1 : 1;
}

std::int64_t SegmentJoiner::join(const std::vector<Segment>& segments, const fs::path& output, int bitRatePerChannel,
                                 double sampleRate, std::stop_token cancel) {
  return join(segments, output, bitRatePerChannel, sampleRate, std::move(cancel), Options{});
}

std::int64_t SegmentJoiner::join(const std::vector<Segment>& segments, const fs::path& output, int bitRatePerChannel,
                                 double sampleRate, std::stop_token cancel, Options options) {
  if (segments.empty()) throw kvz::CaptureError::nothingRecorded();
  // A leftover file from an earlier attempt is replaced, never appended to.
  if (fs::exists(fs::symlink_status(output))) fs::remove(output);
  const AacFileSettings settings = aacSegmentSettings(bitRatePerChannel, sampleRate);
  std::vector<std::int64_t> frames = plannedFrames(segments, sampleRate);
  for (;;) {
    if (cancel.stop_requested()) throw Cancelled();
    try {
      return joinOnce(segments, frames, output, settings, cancel, options);
    } catch (const ShortSegment& shortSegment) {
      const std::size_t index = shortSegment.segment;
      const std::int64_t readable = readableFrames(segments[index].file, frames[index]);
      // Each round shortens a segment, so this ends; a segment that does not is broken otherwise.
      if (readable >= frames[index]) {
        throw AudioFileError("the audio ends before the file's stated length", segments[index].file.string(),
                             AVERROR_INVALIDDATA);
      }
      qCWarning(lcJoin, "segment %s ends early at frame %lld", segments[index].file.filename().c_str(),
                static_cast<long long>(readable));
      frames[index] = readable;
    }
  }
}

}  // namespace welm
