#include "Capture/SegmentWriter.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include <QLoggingCategory>

#include "Capture/AudioFileError.h"
#include "Capture/RecordingStore.h"
#include "KVZCore/Recording/CaptureError.h"
#include "KVZCore/Text/PathComponent.h"
#include "KVZCore/Recording/RecordingRecovery.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcSegmentWriter, "co.quorvanelab.kvz.SegmentWriter")

}  // namespace

SegmentWriter::SegmentWriter(std::filesystem::path directory, std::string id, kvz::Date startedAt, double sampleRate,
                             double segmentSeconds, int bitRatePerChannel)
    : directory_(std::move(directory)),
      settings_(aacSegmentSettings(bitRatePerChannel, sampleRate)),
      roller_(kvz::SegmentRoller::forDuration(segmentSeconds, sampleRate)) {
  manifest_.id = std::move(id);
  manifest_.startedAt = startedAt;
  manifest_.sampleRate = sampleRate;
  manifest_.channelCount = 2;
  manifest_.segmentSeconds = segmentSeconds;
  manifest_.silenceFramesByChannel = {0, 0};
}

void SegmentWriter::write(std::span<const float> mic, std::span<const float> system) {
  if (mic.size() != system.size()) throw std::invalid_argument("SegmentWriter::write: channel blocks differ in length");
  if (mic.empty()) return;
  if (!file_) reopenContiguous();

  for (const kvz::SegmentChunk& chunk : roller_.split(static_cast<std::int64_t>(mic.size()))) {
    if (chunk.startsNewSegment) {
      // The encoder ends the old segment on the frames that follow it, as far as this block has them.
      const auto offset = static_cast<std::size_t>(chunk.inputOffset);
      const auto tail = std::min<std::size_t>(mic.size() - offset, AacFileWriter::kLeadFrames);
      closeSegment(true, mic.subspan(offset, tail), system.subspan(offset, tail));
      // Normally the roller's index; after a segment that ended up empty, that same index again.
      openSegment(nextContiguousIndex());
    }
    writeChunk(mic, system, chunk);
  }
}

void SegmentWriter::writeChunk(std::span<const float> mic, std::span<const float> system,
                               const kvz::SegmentChunk& chunk) {
  if (!file_) {
    forgetRecent();  // these frames are lost: the stream breaks here
    throw kvz::CaptureError::formatUnavailable("segment buffer " + std::to_string(chunk.frames) + " frames");
  }
  const auto offset = static_cast<std::size_t>(chunk.inputOffset);
  const float* channels[] = {mic.data() + offset, system.data() + offset};  // channel 1 mic, channel 2 system
  file_->write(channels, chunk.frames);
  remember(channels[0], channels[1], chunk.frames);
  framesInOpenSegment_ += chunk.frames;
  totalFramesWritten_.fetch_add(chunk.frames, std::memory_order_relaxed);
  // In memory only: the manifest on disk changes at segment boundaries, never per chunk.
  if (auto* entry = entryFor(openSegmentIndex_)) entry->frames = framesInOpenSegment_;
}

void SegmentWriter::forgetRecent() {
  recentMic_.clear();
  recentSystem_.clear();
}

void SegmentWriter::remember(const float* mic, const float* system, std::int64_t frames) {
  const auto keep = static_cast<std::size_t>(AacFileWriter::kLeadFrames);
  // Only the block's last `keep` frames can survive the trim below.
  const std::int64_t skipped = std::max<std::int64_t>(0, frames - AacFileWriter::kLeadFrames);
  for (auto [recent, samples] : {std::pair{&recentMic_, mic}, std::pair{&recentSystem_, system}}) {
    recent->insert(recent->end(), samples + skipped, samples + frames);
    if (recent->size() > keep) recent->erase(recent->begin(), recent->end() - static_cast<std::ptrdiff_t>(keep));
  }
}

void SegmentWriter::openSegment(std::int64_t index) {
  const std::string name = kvz::path_component::segmentFileName(index);
  auto file = std::make_unique<AacFileWriter>(directory_ / name, settings_);
  if (!recentMic_.empty()) {
    const float* lead[] = {recentMic_.data(), recentSystem_.data()};
    file->lead(lead, static_cast<std::int64_t>(recentMic_.size()));
  }
  file_ = std::move(file);
  openSegmentIndex_ = index;
  framesInOpenSegment_ = 0;

  const kvz::RecordingManifest::Segment fresh{index, name, 0, false};
  if (auto* entry = entryFor(index)) {
    *entry = fresh;
  } else {
    manifest_.segments.push_back(fresh);
  }
  RecordingStore::writeManifest(manifest_, directory_);
  qCDebug(lcSegmentWriter, "opened segment %s", name.c_str());
}

void SegmentWriter::closeCurrentSegment(bool finished) {
  // Whatever comes next (a wake, or nothing) does not follow on from these frames.
  forgetRecent();
  closeSegment(finished, {}, {});
}

void SegmentWriter::closeSegment(bool finished, std::span<const float> tailMic, std::span<const float> tailSystem) {
  if (!file_) return;
  std::unique_ptr<AacFileWriter> file = std::move(file_);
  std::exception_ptr closeError;
  try {
    const float* tail[] = {tailMic.data(), tailSystem.data()};
    file->close(tailMic.empty() ? nullptr : tail, static_cast<std::int64_t>(tailMic.size()));
  } catch (const AudioFileError& error) {
    // An incomplete file must not count as finished; its index is opened again later.
    qCWarning(lcSegmentWriter, "segment %lld not completed: %s", static_cast<long long>(openSegmentIndex_),
              error.what());
    closeError = std::current_exception();
  }
  file.reset();

  if (auto* entry = entryFor(openSegmentIndex_)) {
    entry->frames = framesInOpenSegment_;
    entry->finished = finished && framesInOpenSegment_ > 0 && !closeError;
  }
  RecordingStore::writeManifest(manifest_, directory_);
  qCDebug(lcSegmentWriter, "closed segment %ld with %lld frames", static_cast<long>(openSegmentIndex_),
          static_cast<long long>(framesInOpenSegment_));
  if (closeError) std::rethrow_exception(closeError);
}

bool SegmentWriter::startFreshSegment() {
  if (file_) return true;
  try {
    reopenContiguous();
    return true;
  } catch (const std::exception& error) {
    qCWarning(lcSegmentWriter, "could not open a segment after wake: %s", error.what());
    return false;
  }
}

void SegmentWriter::reopenContiguous() {
  const std::int64_t index = nextContiguousIndex();
  // A fresh roller gives the new segment a full length and keeps numbering from `index`.
  roller_ = kvz::SegmentRoller::withFramesPerSegment(roller_.framesPerSegment(), index);
  openSegment(index);
}

std::int64_t SegmentWriter::nextContiguousIndex() const {
  // A segment that holds finished audio is kept; anything else at that index (closed empty, never
  // created, not completed) is replaced, so the closed run has no gap.
  for (const auto& entry : manifest_.segments) {
    if (entry.index == openSegmentIndex_ && entry.finished && entry.frames > 0) return openSegmentIndex_ + 1;
  }
  return openSegmentIndex_;
}

kvz::RecordingManifest::Segment* SegmentWriter::entryFor(std::int64_t index) {
  auto it = std::find_if(manifest_.segments.begin(), manifest_.segments.end(),
                         [index](const auto& entry) { return entry.index == index; });
  return it == manifest_.segments.end() ? nullptr : &*it;
}

SegmentWriter::Finished SegmentWriter::finish(std::vector<std::int64_t> silenceFramesByChannel, int bitRatePerChannel,
                                              std::stop_token cancel) {
  closeCurrentSegment(true);
  manifest_.silenceFramesByChannel = std::move(silenceFramesByChannel);
  RecordingStore::writeManifest(manifest_, directory_);

  const auto closed = kvz::RecordingRecovery::closedSegments(manifest_);
  if (closed.empty()) throw kvz::CaptureError::nothingRecorded();
  std::vector<JoinSegment> segments;
  for (const auto& entry : closed) {
    segments.push_back({directory_ / kvz::path_component::segmentFileName(entry.index), entry.frames});
  }
  const auto output = directory_ / std::string(kvz::path_component::kFinalFileName);
  const std::int64_t frames = join(segments, output, bitRatePerChannel, manifest_.sampleRate, std::move(cancel));

  manifest_.finalFile = std::string(kvz::path_component::kFinalFileName);
  manifest_.finishedAt = std::chrono::time_point_cast<kvz::Date::duration>(std::chrono::system_clock::now());
  RecordingStore::writeManifest(manifest_, directory_);
  return {output, frames};
}

std::int64_t SegmentWriter::join(const std::vector<JoinSegment>& segments, const std::filesystem::path& output,
                                 int bitRatePerChannel, double sampleRate, std::stop_token cancel) {
  // A recording's own join runs beside the next recording and the application: two workers keep
  // its memory inside the recording's budget (each holds a decoder and an encoder), still about
  // twice as fast as one.
  SegmentJoiner::Options options;
  options.workers = std::min(options.workers, kJoinWorkers);
  return SegmentJoiner::join(segments, output, bitRatePerChannel, sampleRate, std::move(cancel), options);
}

}  // namespace welm
