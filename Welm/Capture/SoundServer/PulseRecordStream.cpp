#include "Capture/SoundServer/PulseRecordStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QLoggingCategory>

#include "Platform/PulseError.h"

Q_DECLARE_LOGGING_CATEGORY(lcPulse)

namespace welm {

namespace {
bool isFinal(pa_stream_state_t state) { return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED; }
}  // namespace

PulseRecordStream::PulseRecordStream(PulseConnection& connection, Setup setup, const HostClock& clock,
                                     Reader reader, EventHandler onEvent)
    : connection_(connection),
      setup_(std::move(setup)),
      clock_(clock),
      reader_(std::move(reader)),
      onEvent_(std::move(onEvent)) {
  pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, setup_.sampleRate, static_cast<std::uint8_t>(setup_.channels)};
  if (setup_.channels <= 0 || setup_.channels > static_cast<int>(PA_CHANNELS_MAX) || pa_sample_spec_valid(&sampleSpec) == 0)
    throw PulseError("pa_stream_new", PA_ERR_INVALID);
  pa_channel_map map;
  pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
  frameBytes_ = pa_frame_size(&sampleSpec);
  scratch_.reserve(static_cast<std::size_t>(setup_.fragmentFrames) * static_cast<std::size_t>(setup_.channels));

  PulseConnection::Lock lock(connection_);
  stream_.reset(pa_stream_new(connection_.context(), setup_.name.c_str(), &sampleSpec, &map));
  if (!stream_) throw PulseError("pa_stream_new", connection_.lastError());
  pa_stream_set_state_callback(
      stream_.get(),
      [](pa_stream*, void* userdata) {
        if (auto* self = static_cast<PulseRecordStream*>(userdata)) self->onStateChanged();
      },
      this);
  pa_stream_set_read_callback(
      stream_.get(),
      [](pa_stream*, size_t, void* userdata) {
        if (auto* self = static_cast<PulseRecordStream*>(userdata)) self->readAvailable();
      },
      this);
  pa_stream_set_overflow_callback(
      stream_.get(),
      [](pa_stream*, void* userdata) {
        if (auto* self = static_cast<PulseRecordStream*>(userdata)) self->dataLost_ = true;
      },
      this);
  pa_stream_set_moved_callback(
      stream_.get(),
      [](pa_stream*, void* userdata) {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        if (self == nullptr) return;
        self->moved_ = true;  // another device's data follows
        if (self->live_ && self->onEvent_) self->onEvent_(Event::moved);
      },
      this);
  // A suspended device delivers nothing; what it delivers after it wakes starts anew. Only the
  // suspend marks that: the news of the wake may come after the first data of the wake, and would
  // then break a stream that runs on.
  pa_stream_set_suspended_callback(
      stream_.get(),
      [](pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        if (self != nullptr && pa_stream_is_suspended(s) == 1) self->dataLost_ = true;
      },
      this);

  pa_buffer_attr attr;
  // Room for a client that the machine starves for a few seconds: the server keeps its data
  // instead of dropping it, and the reads stay small (fragsize).
  attr.maxlength = static_cast<std::uint32_t>(kHeldSeconds * setup_.sampleRate) * static_cast<std::uint32_t>(frameBytes_);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = setup_.fragmentFrames * static_cast<std::uint32_t>(frameBytes_);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                              PA_STREAM_AUTO_TIMING_UPDATE);
  if (setup_.letDeviceSuspend) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
  connectedAt_ = clock_.now();
  if (pa_stream_connect_record(stream_.get(), setup_.device.c_str(), &attr, flags) < 0)
    throw PulseError("pa_stream_connect_record", connection_.lastError());
  const bool ready = connection_.wait(
      [this] { return pa_stream_get_state(stream_.get()) != PA_STREAM_CREATING; }, connection_.options().timeout);
  if (!ready || pa_stream_get_state(stream_.get()) != PA_STREAM_READY) {
    const int code = ready ? connection_.lastError() : PA_ERR_TIMEOUT;
    pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_overflow_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_moved_callback(stream_.get(), nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_.get(), nullptr, nullptr);
    if (!isFinal(pa_stream_get_state(stream_.get()))) pa_stream_disconnect(stream_.get());
    throw PulseError("pa_stream_connect_record", code != 0 ? code : PA_ERR_UNKNOWN);
  }
  live_ = true;
}

PulseRecordStream::~PulseRecordStream() {
  PulseConnection::Lock lock(connection_);
  live_ = false;
  // Clear every callback first: libpulse may still call them while the stream winds down.
  pa_stream_set_state_callback(stream_.get(), nullptr, nullptr);
  pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
  pa_stream_set_overflow_callback(stream_.get(), nullptr, nullptr);
  pa_stream_set_moved_callback(stream_.get(), nullptr, nullptr);
  pa_stream_set_suspended_callback(stream_.get(), nullptr, nullptr);
  if (!isFinal(pa_stream_get_state(stream_.get()))) pa_stream_disconnect(stream_.get());
  stream_.reset();
}

std::string PulseRecordStream::deviceName() const {
  const char* name = pa_stream_get_device_name(stream_.get());
  return name != nullptr ? name : "";
}

double PulseRecordStream::latencySeconds() const {
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_.get(), &latency, &negative) < 0) return 0;
  const double seconds = static_cast<double>(latency) / 1e6;
  return negative != 0 ? -seconds : seconds;
}

void PulseRecordStream::onStateChanged() {
  connection_.signal();
  if (live_ && isFinal(pa_stream_get_state(stream_.get())) && onEvent_) {
    live_ = false;
    onEvent_(Event::failed);
  }
}

std::uint64_t PulseRecordStream::estimateStart(std::int64_t frames) const {
  const std::uint64_t now = clock_.now();
  const double tps = clock_.ticksPerSecond();
  // No usable timing yet: assume the block was just completed.
  double age = static_cast<double>(frames) / setup_.sampleRate;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_.get());
  const bool fresh = timing != nullptr && firstDataAt_ && pa_timeval_cmp(&timing->timestamp, &*firstDataAt_) >= 0;
  pa_usec_t latency = 0;
  int negative = 0;
  if (fresh && pa_stream_get_latency(stream_.get(), &latency, &negative) == 0) {
    // The latency of a record stream is the age of the next unread frame, the first one of the
    // block we just peeked (the read index moves only at drop). A monitor can report a negative
    // one: the frame is not audible yet.
    age = (negative != 0 ? -1.0 : 1.0) * static_cast<double>(latency) / 1e6;
  }
  const double ticks = age * tps;
  const std::uint64_t estimate = ticks >= static_cast<double>(now) ? 0 : static_cast<std::uint64_t>(static_cast<double>(now) - ticks);
  // What the stream hands out was recorded after it was connected.
  return std::max(estimate, connectedAt_);
}

void PulseRecordStream::readAvailable() {
  // Everything readable now is one stretch of the stream: hand it on as one block, timed by the
  // age of its first frame. libpulse hands it out in chunks of whatever size the source posted
  // (a few frames at times), and per-chunk times would only add jitter.
  pa_stream* s = stream_.get();
  scratch_.clear();
  std::uint64_t start = 0;
  bool lostBefore = false;
  bool movedBefore = false;
  const auto deliver = [&] {
    if (scratch_.empty()) return;
    const auto frames = static_cast<std::int64_t>(scratch_.size() / static_cast<std::size_t>(setup_.channels));
    const Block block{scratch_.data(), frames, start, lostBefore, movedBefore};
    if (reader_) reader_(block);
    scratch_.clear();
  };
  while (live_ && pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0) {
      qCWarning(lcPulse, "reading %s failed: %s", setup_.device.c_str(), pa_strerror(connection_.lastError()));
      break;
    }
    if (bytes == 0) break;  // nothing to read and nothing to drop
    if (data == nullptr) {
      // A hole: the server lost data here. Skip it; the block after it re-anchors its time.
      deliver();
      dataLost_ = true;
      pa_stream_drop(s);
      continue;
    }
    const std::size_t samples = bytes / frameBytes_ * static_cast<std::size_t>(setup_.channels);
    if (samples > 0 && !firstDataAt_) {
      // Snapshots from before this moment tell nothing about the data; ask for a new one now.
      timeval wall{};
      firstDataAt_ = *pa_gettimeofday(&wall);
      if (pa_operation* update = pa_stream_update_timing_info(s, nullptr, nullptr)) pa_operation_unref(update);
    }
    if (samples > 0) {
      if (scratch_.empty()) {
        // The read index moves only at drop: the latency now is the age of this first frame.
        start = estimateStart(static_cast<std::int64_t>(samples / static_cast<std::size_t>(setup_.channels)));
        lostBefore = std::exchange(dataLost_, false);
        movedBefore = std::exchange(moved_, false);
      }
      const std::size_t at = scratch_.size();
      scratch_.resize(at + samples);
      std::memcpy(scratch_.data() + at, data, samples * sizeof(float));
    }
    pa_stream_drop(s);
  }
  deliver();
}

}  // namespace welm
