#pragma once
// Records one meeting session: the microphone on channel 1 and the computer's audio output on
// channel 2. Every block of either source is placed on the session's frame clock: where its
// stream (re)starts by its capture time, otherwise right after the stream's previous block; a
// pump thread drains both channels in equal pieces every 0.08 s (half a second behind now, or as
// far as the slower channel's blocks land behind their hand-out, at most 3 s, so late blocks
// still find their place) into the segment writer. A failing far-side source
// never stops a recording: its channel is filled with silence. Sleep closes the current segment,
// wake opens the next one. Stop flushes, joins the segments and returns the finished recording.
//
// Threads: the engine is a QObject of the thread that creates it (the main thread); onLevels and
// onWarning are delivered there, queued. start, stop and the sleep and wake handlers are
// serialised; stop may run on a worker so the join never blocks the UI. Sources deliver on their
// own threads; the pump and the far-side setup run on threads of the engine. One engine records
// one session; the app builds a new one for every recording.
#include <QObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "Capture/CaptureChannels.h"
#include "Capture/HostClock.h"
#include "Capture/MicrophoneAuthorizer.h"
#include "Capture/MicrophoneSource.h"
#include "Capture/ServerSteps.h"
#include "Capture/SessionLock.h"
#include "Capture/SleepSignals.h"
#include "Capture/SystemAudioSource.h"
#include "KVZCore/Text/Date.h"
#include "KVZCore/Recording/FinishedRecording.h"
#include "KVZCore/Recording/LevelSmoother.h"

namespace welm {

class SegmentWriter;
class TimedMonoResampler;
class SyntheticTone;
class TimerThread;

class CaptureEngine final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    double segmentSeconds = 60;      // 0 or less: one endless segment
    bool voiceProcessing = true;     // ask the microphone for echo cancellation
    double sampleRate = 48000;       // both channels, the frame clock and the files
    int bitRatePerChannel = 80000;   // AAC; the files get twice this
    double safetyLagSeconds = 0.5;   // how far behind now the periodic pump drains
    double pumpIntervalSeconds = 0.08;
    bool monoSystemMixdown = true;   // ask the far-side source for a mono stream
    bool syntheticSources = false;   // test tones instead of devices; no permission asked
  };

  enum class State { idle, recording, pausedForSleep };
  // The far-side source only. Its raw values are the case names.
  enum class SystemAudioState { idle, starting, running, failed, stopped };
  static std::string_view rawValue(SystemAudioState state);
  static std::optional<SystemAudioState> systemAudioStateFromRaw(std::string_view raw);

  // Normalised levels in [0, 1].
  struct Levels {
    float mic = 0;
    float system = 0;
    friend bool operator==(const Levels&, const Levels&) = default;
  };

  struct Stats {
    double micSilenceSeconds = 0;
    double systemSilenceSeconds = 0;
    std::int64_t micDroppedFrames = 0;
    std::int64_t systemDroppedFrames = 0;
    std::int64_t micClampedGaps = 0;
    std::int64_t systemClampedGaps = 0;
    // Captured before the session's start and left out by design; not counted as dropped.
    std::int64_t micFramesBeforeStart = 0;
    std::int64_t systemFramesBeforeStart = 0;
    std::int64_t framesWritten = 0;
  };

  // Where the sources come from. The source factories and the authorizer are needed unless the
  // options ask for synthetic sources. A factory never returns null: a missing sound server gives
  // a source whose start or create throws with the user-facing reason.
  struct Dependencies {
    std::shared_ptr<MicrophoneAuthorizer> authorizer;
    std::function<std::unique_ptr<MicrophoneSource>(const MicrophoneSource::Config&)> makeMicrophone;
    std::function<std::unique_ptr<SystemAudioSource>(const SystemAudioSource::Config&)> makeSystemAudio;
    std::shared_ptr<const HostClock> clock;  // CLOCK_MONOTONIC when absent
    QPointer<SleepSignals> sleepSignals;     // followed from start to stop when given
    // The steps in delivery of the sound server's streams, shared by the far side's timing with
    // the microphone's; none where the sources have no server.
    std::shared_ptr<ServerSteps> serverSteps;
    // The far side's stream among them.
    std::string systemAudioStream;
  };

  // Throws std::invalid_argument when real sources are asked for but a factory is missing.
  CaptureEngine(Options options, Dependencies dependencies, QObject* parent = nullptr);
  // Stops the sources and threads of a session still running; it stays on disk unfinished, to be
  // recovered. Waits for a far-side setup in progress. The engine's thread.
  ~CaptureEngine() override;

  // Local "yyyyMMdd-HHmmss", "-" and four upper-case hexadecimal characters. Any thread.
  static std::string makeSessionID();

  // Starts recording session `sessionID` and returns its id; when not idle, starts nothing and
  // returns the running id. May block up to 60 s while the microphone permission is asked.
  // Throws kvz::CaptureError, RecordingStore::RefusedError, std::filesystem::filesystem_error, an
  // error of the segment writer, or the microphone's error. Any thread, usually the main thread.
  std::string start(const std::string& sessionID);

  // Stops the sources, flushes, closes the last segment and joins the session. Throws
  // kvz::CaptureError::notRecording when not recording, nothingRecorded, or the writer's error.
  // Blocks for the join: call it on a worker, not the UI thread. Any thread.
  kvz::FinishedRecording stop();
  // Makes a stop in progress (or the next one) give up its join, as when the app quits: stop then
  // throws SegmentJoiner::Cancelled and the session stays on disk unfinished, to be recovered.
  // Any thread, without waiting.
  void cancelJoin() { joinCancel_.request_stop(); }

  // System sleep and wake (normally through Dependencies::sleepSignals): sleep flushes and closes
  // the current segment; wake continues in the next one. Skipped while a stop is in progress.
  // Never throw. Any thread.
  void handleWillSleep();
  void handleDidWake();
  // A quit while recording: flushes and closes the current segment like sleep does, so that the
  // whole recording is recoverable at the next start. Never throws. Any thread.
  void closeForQuit();

  // Any thread, without waiting for start or stop.
  State state() const { return state_.load(); }
  SystemAudioState systemAudioState() const;
  std::optional<std::string> systemAudioError() const;
  std::optional<std::string> sessionID() const;
  // Host-clock seconds since the session's frame 0; 0 when idle.
  double elapsedSeconds() const;
  // Counters of the running session; all 0 when idle.
  Stats stats() const;
  // What the microphone came up with; none without a microphone (idle, synthetic sources).
  // Waits for a start or stop in progress. Any thread.
  std::optional<MicrophoneSource::RoutingState> microphoneRouting() const;
  const Options& options() const { return options_; }

  // Set after construction and before start; not changed while recording.
  std::function<void(Levels)> onLevels;               // after every pump that wrote; engine's thread
  std::function<void(const std::string&)> onWarning;  // user-facing text; engine's thread
  std::function<void(const float*, std::int64_t)> onMicSamples;     // each mic block; mic thread
  std::function<void(const float*, std::int64_t)> onSystemSamples;  // each far-side block; its thread

 private:
  void pauseClosingSegment(const char* why);
  using Notice = std::variant<Levels, std::string>;

  void startSources();
  void startFarSide();
  void setUpSystemAudio(std::shared_ptr<SystemAudioSource> source, std::weak_ptr<CaptureChannels> channels);
  void placeHeldSystemAudio();
  static SystemAudioSource::Handler systemHandler(std::weak_ptr<CaptureChannels> channels,
                                                  std::shared_ptr<TimedMonoResampler> resampler);
  std::shared_ptr<SystemAudioSource> settledTap();
  void joinSetupThread();
  void tearDownSources();
  void discardFailedStart(const std::filesystem::path& directory);

  void periodicPump();
  std::int64_t drainLagFrames() const;
  void logShifts();
  void pump(std::int64_t target);
  std::array<std::optional<std::int64_t>, 2> liveStreamEnds(std::int64_t frame) const;
  void awaitAudioUntil(std::int64_t frame) const;
  std::int64_t finalFrame() const;
  void finalize();

  void post(Notice notice);
  Q_INVOKABLE void deliverPending();

  const Options options_;
  const Dependencies deps_;
  const std::shared_ptr<const HostClock> clock_;

  mutable std::mutex controlMutex_;  // serialises start, stop, sleep and wake
  std::atomic<State> state_{State::idle};
  std::atomic<std::uint64_t> sessionStartHostTime_{0};
  std::atomic<std::int64_t> framesWritten_{0};

  // Written by the control thread under statusMutex_; read by the pump without it (the pump
  // thread only runs between the writes).
  mutable std::mutex statusMutex_;
  std::shared_ptr<CaptureChannels> channels_;
  std::optional<std::string> sessionID_;
  std::optional<kvz::Date> startedAt_;

  // Pump thread only, once the pump runs.
  std::unique_ptr<SegmentWriter> writer_;
  kvz::LevelSmoother micSmoother_{0.8f, 0.35f, 0};
  kvz::LevelSmoother systemSmoother_{0.8f, 0.35f, 0};
  std::int64_t drainLag_ = 0;                // the longest lag logged so far
  std::array<std::int64_t, 2> loggedShifts_{};  // microphone, system audio
  std::optional<kvz::FinishedRecording> finished_;
  std::stop_source joinCancel_;  // any thread

  // Control thread only.
  std::unique_ptr<TimerThread> pump_;
  std::unique_ptr<MicrophoneSource> mic_;
  std::vector<std::unique_ptr<SyntheticTone>> tones_;
  std::optional<SessionLock> sessionLock_;
  std::vector<QMetaObject::Connection> sleepConnections_;
  std::thread setupThread_;
  bool stopBegun_ = false;  // a stop began finishing the session; nothing more is written
  std::optional<std::int64_t> stopFrame_;  // the stop's moment; read by the pump's final run after it

  // The hand-over between the far-side setup thread and the control thread.
  mutable std::mutex tapMutex_;
  std::shared_ptr<SystemAudioSource> tap_;
  std::shared_ptr<TimedMonoResampler> systemResampler_;
  bool tapCancelled_ = false;
  SystemAudioState systemState_ = SystemAudioState::idle;
  std::optional<std::string> systemError_;

  // Notices on their way to the engine's thread.
  std::mutex mailboxMutex_;
  std::deque<Notice> mailbox_;
  bool deliveryQueued_ = false;
};

}  // namespace welm
