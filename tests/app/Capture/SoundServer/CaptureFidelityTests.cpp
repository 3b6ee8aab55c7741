// What the capture engine makes of continuous tones on the sound server, side by side with
// parecord recording the same sources in the same run: the machine is shared, so the reference is
// what a plain recorder got under the same conditions, never an absolute figure. Every case runs
// on PulseAudio and on PipeWire, each with its devices as it loads them by default.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <limits>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../Engine/CaptureEngineTestSupport.h"
#include "AudioSignals.h"
#include "Capture/SoundServer/PulseRecordStream.h"
#include "Capture/SoundServer/SoundServerSources.h"
#include "LogCapture.h"
#include "PrivateSoundServer.h"
#include "SideBySideEngines.h"
#include "ServiceGuard.h"
#include "TemporaryDataHome.h"
#include "ToneChecks.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using namespace welm::test;
namespace fs = std::filesystem;

// Where a tone breaks in [from, to), in samples: a step between neighbours above `threshold` (a
// 440 Hz sine at 0.5 steps by 0.03 at most, a 1000 Hz one by 0.07, so 0.1 and 0.2 catch a click
// or a phase jump) or an edge of a hole (30 ms or more below half the tone's level, as the hole
// checks count them), found by level because a hole that falls near a zero crossing makes no
// step. Each break counts once within 20 ms: an edge spread over two samples by resampling is one
// break, as are a step and the level edge at the same place and the echo canceller's settling in
// the 10 ms frame after an edge. The shortest hole a server makes (one 43 ms period) counts twice.
std::vector<std::size_t> breaks(const std::vector<float>& samples, float threshold, std::size_t from, std::size_t to) {
  constexpr std::size_t kLevelWindow = 240, kHoleWindows = 6, kOneBreak = 960;
  to = std::min(to, samples.size());
  std::vector<std::size_t> places;
  for (std::size_t i = from; i + 1 < to; ++i)
    if (std::fabs(samples[i + 1] - samples[i]) > threshold) places.push_back(i);
  // Level edges count once the tone was heard at its level: a tone that rises slowly is no break.
  bool heard = false;
  std::size_t quietFrom = 0, quietWindows = 0;
  const auto closeHole = [&](std::size_t at) {
    if (heard && quietWindows >= kHoleWindows) places.insert(places.end(), {quietFrom, at});
    quietWindows = 0;
  };
  for (std::size_t at = from; at + kLevelWindow <= to; at += kLevelWindow) {
    if (meanSquare(samples, at, at + kLevelWindow) >= 0.125 / 4) {
      closeHole(at);
      heard = true;
    } else if (quietWindows++ == 0) {
      quietFrom = at;
    }
  }
  if (heard && quietWindows >= kHoleWindows) places.push_back(quietFrom);  // a hole the range ends in
  std::sort(places.begin(), places.end());
  std::vector<std::size_t> counted;
  for (const std::size_t place : places)
    if (counted.empty() || place >= counted.back() + kOneBreak) counted.push_back(place);
  return counted;
}

// Where (seconds) the first few breaks lie, for the log: a break's place tells whose it is.
std::string breakTimes(const std::vector<float>& samples, float threshold) {
  std::string times;
  const auto places = breaks(samples, threshold, 0, samples.size());
  for (std::size_t i = 0; i < std::min<std::size_t>(places.size(), 40); ++i) {
    char text[24];
    std::snprintf(text, sizeof text, " %.3f", static_cast<double>(places[i]) / 48000);
    times += text;
  }
  return times;
}

// The first sample whose magnitude passes `threshold`; none when no sample does.
std::optional<std::size_t> onset(const std::vector<float>& samples, float threshold = 0.2f) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::fabs(samples[i]) > threshold) return i;
  return std::nullopt;
}

// Breaks of a tone from 20 ms after it begins to 20 ms before the recording ends, or before
// `untilSeconds` when given.
int toneBreaks(const std::vector<float>& samples, float threshold, std::optional<double> untilSeconds = std::nullopt) {
  const auto begins = onset(samples);
  if (!begins) return -1;
  constexpr std::size_t kEdge = 960;
  const std::size_t end =
      untilSeconds ? std::min(samples.size(), static_cast<std::size_t>(std::max(0.0, *untilSeconds) * 48000))
                   : samples.size();
  if (end < *begins + 2 * kEdge) return -1;
  return static_cast<int>(breaks(samples, threshold, *begins + kEdge, end - kEdge).size());
}

// Until where (seconds) an engine's channel can be compared with parecord's: parecord may leave
// its last read out, so only over the stretch of tone its file holds too, counted from where the
// tone begins in each; never past `until`.
double comparableUntil(const std::vector<float>& engine, const std::vector<float>& reference, double until) {
  const auto begins = onset(engine), referenceBegins = onset(reference);
  if (!begins || !referenceBegins) return until;
  return std::min(until, static_cast<double>(*begins + reference.size() - *referenceBegins) / 48000);
}

// The float samples of a WAV file that parecord wrote (its header may be unfinished).
std::vector<float> readFloatWav(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto data = bytes.find("data");
  if (data == std::string::npos || bytes.size() < data + 8) return {};
  std::vector<float> samples((bytes.size() - data - 8) / sizeof(float));
  std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * sizeof(float));
  return samples;
}

struct SideBySide {
  int engineMic = 0, engineFar = 0;        // without voice processing
  int processedMic = 0, processedFar = 0;  // with it
  int parecordMic = 0, parecordFar = 0;
  CaptureEngine::Stats plainStats, processedStats;
  // Seconds of tone on each channel: microphone and output without, then with voice processing.
  std::array<double, 4> toneSeconds{};
  std::array<double, 2> parecordToneSeconds{};  // microphone, output
};

// Seconds of `samples` in 10 ms windows that carry a tone (RMS above 0.1: the tones play at 0.5).
double toneSeconds(const std::vector<float>& samples) {
  constexpr std::size_t kWindow = 480;
  int windows = 0;
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow)
    if (meanSquare(samples, at, at + kWindow) > 0.01) ++windows;
  return windows * 0.01;
}

// The longest stretch, in seconds, of 5 ms windows from `from` on whose level falls below half the
// tone's (a sine at 0.5 has a mean square of 0.125): where a continuous tone was blanked.
double longestDip(const std::vector<float>& samples, std::size_t from) {
  constexpr std::size_t kWindow = 240;
  int run = 0, longest = 0;
  std::size_t longestEnd = 0;
  for (std::size_t at = from; at + kWindow <= samples.size(); at += kWindow) {
    run = meanSquare(samples, at, at + kWindow) < 0.125 / 4 ? run + 1 : 0;
    if (run > longest) longestEnd = at + kWindow;
    longest = std::max(longest, run);
  }
  if (longest > 0)
    std::printf("longest dip %.3f s, ending at %.3f s\n", longest * 0.005, static_cast<double>(longestEnd) / 48000);
  return longest * 0.005;
}

// The microphone is never blanked where parecord's recording of it is not: its longest dip, from
// 20 ms after its onset to where parecord's file covers it (`until` at most), is at most 20 ms or
// parecord's own longest dip (a hole the server made). The level is judged in 5 ms windows, which
// may cut the same hole one window longer.
void expectNoDipParecordLacks(const std::vector<float>& mic, const std::vector<float>& reference, double until) {
  const auto begins = onset(mic), referenceBegins = onset(reference);
  ASSERT_TRUE(begins && referenceBegins);
  const double serverDip = longestDip(reference, *referenceBegins + 960);
  const double comparedUntil = comparableUntil(mic, reference, until);
  EXPECT_LE(longestDip(window(mic, 0, comparedUntil), *begins + 960), std::max(0.02, serverDip + 0.005));
}

// Where a tone ends: the end of the last 10 ms window that carries it.
std::optional<std::size_t> toneEnd(const std::vector<float>& samples) {
  constexpr std::size_t kWindow = 480;
  for (std::size_t at = samples.size() / kWindow * kWindow; at >= kWindow; at -= kWindow)
    if (meanSquare(samples, at - kWindow, at) > 0.01) return at;
  return std::nullopt;
}

// Holes of at least 30 ms in a tone between its onset and its end: stretches of 5 ms windows whose
// level falls below half the tone's.
struct Hole {
  double at = 0, seconds = 0;  // where it begins in its recording, and how long it lasts
};

struct Holes {
  int count = 0;
  double seconds = 0;
  std::string where;  // "at+length" of each hole in seconds, for the failure's output
  std::vector<Hole> list;

  void add(const Hole& hole) {
    ++count;
    seconds += hole.seconds;
    list.push_back(hole);
    char text[48];
    std::snprintf(text, sizeof text, " %.3f+%.3f", hole.at, hole.seconds);
    where += text;
  }
};

Holes holesInTone(const std::vector<float>& samples) {
  Holes holes;
  const auto begins = onset(samples), ends = toneEnd(samples);
  if (!begins || !ends) return holes;
  constexpr std::size_t kWindow = 240, kEdge = 960;
  int run = 0;
  std::size_t at = *begins + kEdge;
  const auto close = [&] {
    if (run * 0.005 >= 0.030) holes.add({static_cast<double>(at - run * kWindow) / 48000, run * 0.005});
    run = 0;
  };
  for (; at + kWindow + kEdge <= *ends; at += kWindow) {
    if (meanSquare(samples, at, at + kWindow) < 0.125 / 4)
      ++run;
    else
      close();
  }
  close();
  return holes;
}

// The holes among `holes` that begin between `from` and `to` (seconds).
Holes holesBetween(const Holes& holes, double from, double to) {
  Holes kept;
  for (const Hole& hole : holes.list) {
    if (hole.at >= from && hole.at <= to) kept.add(hole);
  }
  return kept;
}

// How near two places in two recordings of a tone must lie to be the same one.
constexpr double kSamePlace = 0.03;

// A recording of a tone: its holes and breaks, and where the tone begins and ends in it
// (seconds), the two places that are the same moment in every recording of the tone.
struct RecordedTone {
  Holes holes;
  std::vector<double> breaks;  // seconds
  double onset = 0, end = 0;
};

std::optional<RecordedTone> recordedTone(const std::vector<float>& samples, float threshold) {
  const auto begins = onset(samples), ends = toneEnd(samples);
  if (!begins || !ends) return std::nullopt;
  RecordedTone tone{holesInTone(samples), {}, static_cast<double>(*begins) / 48000, static_cast<double>(*ends) / 48000};
  for (const std::size_t at : breaks(samples, threshold, 0, samples.size()))
    tone.breaks.push_back(static_cast<double>(at) / 48000);
  return tone;
}

// One period of PipeWire's graph (2,048 frames at 48 kHz): the unit in which it throws a stream's
// data away.
constexpr double kPeriod = 2048.0 / 48000;

// A silence of the engine's that no reference recording of the tone has at its place: the engine
// put back there time the server threw away, or made it. Where the server's clock stood still a
// reference lost that time and came out shorter, while the engine kept it: past such a silence a
// place in the engine's recording lies that much later than in a reference, give or take a period
// or two (each stream loses its own share).
struct PutBack {
  Hole hole;
  bool whereAReferenceJumps = false;  // it breaks or has a hole there: the server threw time away
};

// The hole of the references whose beginning lies nearest a place of the engine's recording, each
// aligned with it by the tone's onset: how far the place lies after it (negative: before), and how
// long it is.
std::pair<double, double> nearestReferenceHole(double at, const RecordedTone& engine,
                                               const std::vector<RecordedTone>& references) {
  std::pair<double, double> nearest{std::numeric_limits<double>::infinity(), 0};
  for (const RecordedTone& reference : references) {
    for (const Hole& theirs : reference.holes.list) {
      const double after = at + reference.onset - engine.onset - theirs.at;
      if (std::fabs(after) < std::fabs(nearest.first)) nearest = {after, theirs.seconds};
    }
  }
  return nearest;
}

// The engine's holes that no reference has at their place, in order: each must lie within a
// hole of one of them, give or take 30 ms at either edge and a period for each silence before it
// that the references lacked.
std::vector<PutBack> silencesTheReferencesLack(const RecordedTone& engine, const std::vector<RecordedTone>& references) {
  std::vector<PutBack> lacking;
  double putBack = 0;
  for (const Hole& hole : engine.holes.list) {
    const double margin = kSamePlace + static_cast<double>(lacking.size()) * kPeriod;
    const auto placeIn = [&](const RecordedTone& reference) { return hole.at + reference.onset - engine.onset - putBack; };
    const bool matched = std::ranges::any_of(references, [&](const RecordedTone& reference) {
      const double at = placeIn(reference);
      return std::ranges::any_of(reference.holes.list, [&](const Hole& theirs) {
        return at >= theirs.at - margin && at + hole.seconds <= theirs.at + theirs.seconds + margin;
      });
    });
    if (matched) continue;
    // The engine's silence goes before the first read that the server handed out late, which may
    // still hold up to two periods from before the jump: it may begin that much earlier.
    const bool jumps = std::ranges::any_of(references, [&](const RecordedTone& reference) {
      const double at = placeIn(reference);
      return std::ranges::any_of(reference.breaks,
                                 [&](double place) { return at - place <= margin && place - at <= margin + 2 * kPeriod; });
    });
    lacking.push_back({hole, jumps});
    putBack += hole.seconds;
  }
  return lacking;
}

class CaptureFidelityTest : public ::testing::TestWithParam<PrivateSoundServer::Kind> {
 protected:
  void SetUp() override {
    server_ = PrivateSoundServer::start(PrivateSoundServer::standardScript(), GetParam());
    WELM_REQUIRE_SERVICE(server_ != nullptr,
                         std::string(PrivateSoundServer::name(GetParam())) + " could not start a private server");
    ASSERT_TRUE(dir_.isValid());
    WELM_REQUIRE_SERVICE(toolAvailable("parecord"), "parecord is missing");
  }
  fs::path file(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }

  std::optional<ChildProcess> parecord(const std::string& device, const fs::path& out) const {
    return ChildProcess::start({"parecord", "--server=" + server_->address(), "--device=" + device,
                                "--format=float32le", "--rate=48000", "--channels=1", "--file-format=wav",
                                out.string()});
  }
  // parecord finishes its file when interrupted.
  static void finish(std::optional<ChildProcess>& recorder) {
    if (recorder) recorder->signalAndReap(SIGINT);
  }
  // What parecord recorded of the microphone and of the output.
  std::array<std::vector<float>, 2> parecordFiles() const {
    return {readFloatWav(file("mic.wav")), readFloatWav(file("far-rec.wav"))};
  }

  // Records `seconds` of a 440 Hz tone on the microphone and a 1000 Hz tone on the output with two
  // engines (with and without voice processing) and parecord at once, `busy` processes spinning.
  // The tones start `lead` after the engines started; without one, a second after the output's
  // audio runs.
  SideBySide record(double seconds, unsigned busy, std::optional<std::chrono::milliseconds> lead = std::nullopt) {
    SideBySide result;
    EXPECT_TRUE(writeToneFile(file("near.wav"), 440, seconds + 10, 0.5));
    EXPECT_TRUE(writeToneFile(file("far.wav"), 1000, seconds + 10, 0.5));
    // A load generator as users have one beside a call (bounded in time, so it never outlives the
    // test), or plain spinning shells where it is missing.
    std::vector<ChildProcess> spinners;
    if (busy > 0 && toolAvailable("stress-ng")) {
      if (auto load = ChildProcess::start({"stress-ng", "--cpu", std::to_string(busy), "--quiet", "--timeout",
                                           std::to_string(static_cast<int>(seconds) + 60) + "s"}))
        spinners.push_back(std::move(*load));
    } else {
      for (unsigned i = 0; i < busy; ++i)
        if (auto spinner = ChildProcess::start({"sh", "-c", "while :; do :; done"})) spinners.push_back(std::move(*spinner));
    }
    // With a lead parecord starts with the engines: a new stream on an idle server gets its first
    // data late, and what was played before that reaches no new stream.
    std::optional<ChildProcess> micRecorder, farRecorder;
    const auto startRecorders = [&] {
      if (auto recorder = parecord("mic", file("mic.wav"))) micRecorder.emplace(std::move(*recorder));
      if (auto recorder = parecord("spk.monitor", file("far-rec.wav"))) farRecorder.emplace(std::move(*recorder));
      EXPECT_TRUE(micRecorder && farRecorder);
    };
    if (!lead) startRecorders();
    SideBySideEngines engines(server_->address());
    auto& [plain, processed] = engines;
    engines.start();
    if (lead) {
      startRecorders();
      runEventsFor(*lead);
    } else {
      EXPECT_TRUE(runEventsUntil([&] {
        return plain.systemAudioState() == CaptureEngine::SystemAudioState::running &&
               processed.systemAudioState() == CaptureEngine::SystemAudioState::running;
      }));
      runEventsFor(1000ms);
    }
    // Players with a buffer that outlasts a busy machine's scheduling delays.
    auto nearPlayer = server_->play("micsink", file("near.wav"), 200ms);
    auto farPlayer = server_->play("spk", file("far.wav"), 200ms);
    EXPECT_TRUE(nearPlayer && farPlayer);
    runEventsFor(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    result.plainStats = plain.stats();
    result.processedStats = processed.stats();
    // The engines go on recording while parecord stops and they are stopped in turn: what they
    // record after this point has no reference to be compared with.
    const double plainComparedUntil = plain.elapsedSeconds(), processedComparedUntil = processed.elapsedSeconds();
    // parecord ends as the engines do, so that it records no tone after their stop.
    finish(micRecorder);
    finish(farRecorder);
    const auto plainFile = stopOnWorker(plain).fileURL;
    const auto processedFile = stopOnWorker(processed).fileURL;
    spinners.clear();  // each is killed and reaped

    const auto plainChannels = readAllChannels(plainFile), processedChannels = readAllChannels(processedFile);
    EXPECT_EQ(plainChannels.size(), 2u);
    EXPECT_EQ(processedChannels.size(), 2u);
    if (plainChannels.size() != 2 || processedChannels.size() != 2) return result;
    const std::array<std::vector<float>, 2> reference = parecordFiles();
    const std::array<double, 4> comparedUntil{comparableUntil(plainChannels[0], reference[0], plainComparedUntil),
                                              comparableUntil(plainChannels[1], reference[1], plainComparedUntil),
                                              comparableUntil(processedChannels[0], reference[0], processedComparedUntil),
                                              comparableUntil(processedChannels[1], reference[1], processedComparedUntil)};
    result.engineMic = toneBreaks(plainChannels[0], 0.1f, comparedUntil[0]);
    result.engineFar = toneBreaks(plainChannels[1], 0.2f, comparedUntil[1]);
    result.processedMic = toneBreaks(processedChannels[0], 0.1f, comparedUntil[2]);
    result.processedFar = toneBreaks(processedChannels[1], 0.2f, comparedUntil[3]);
    result.parecordMic = toneBreaks(reference[0], 0.1f);
    result.parecordFar = toneBreaks(reference[1], 0.2f);
    result.toneSeconds = {toneSeconds(plainChannels[0]), toneSeconds(plainChannels[1]),
                          toneSeconds(processedChannels[0]), toneSeconds(processedChannels[1])};
    result.parecordToneSeconds = {toneSeconds(reference[0]), toneSeconds(reference[1])};
    std::printf("tone kept: %.2f/%.2f s, with voice processing %.2f/%.2f s, parecord %.2f/%.2f s\n",
                result.toneSeconds[0], result.toneSeconds[1], result.toneSeconds[2], result.toneSeconds[3],
                result.parecordToneSeconds[0], result.parecordToneSeconds[1]);
    std::printf("compared until %.3f/%.3f s, with voice processing %.3f/%.3f s\n", comparedUntil[0],
                comparedUntil[1], comparedUntil[2], comparedUntil[3]);
    std::printf("breaks: engine %d/%d, with voice processing %d/%d, parecord %d/%d\n", result.engineMic,
                result.engineFar, result.processedMic, result.processedFar, result.parecordMic, result.parecordFar);
    std::printf("breaks at (s): engine mic%s | far%s; with voice processing mic%s | far%s; parecord mic%s | far%s\n",
                breakTimes(plainChannels[0], 0.1f).c_str(), breakTimes(plainChannels[1], 0.2f).c_str(),
                breakTimes(processedChannels[0], 0.1f).c_str(),
                breakTimes(processedChannels[1], 0.2f).c_str(),
                breakTimes(reference[0], 0.1f).c_str(), breakTimes(reference[1], 0.2f).c_str());
    for (const auto* stats : {&result.plainStats, &result.processedStats})
      std::printf("dropped %lld/%lld, silence %.3f/%.3f s, before start %lld/%lld\n",
                  static_cast<long long>(stats->micDroppedFrames), static_cast<long long>(stats->systemDroppedFrames),
                  stats->micSilenceSeconds, stats->systemSilenceSeconds,
                  static_cast<long long>(stats->micFramesBeforeStart),
                  static_cast<long long>(stats->systemFramesBeforeStart));
    return result;
  }

  std::unique_ptr<PrivateSoundServer> server_;
  QTemporaryDir dir_;
  TemporaryDataHome home_;
};

TEST_P(CaptureFidelityTest, ContinuousTonesKeepEveryFrameWhereParecordDoes) {
  const SideBySide r = record(60, 0);
  // parecord is the reference: whatever the server itself did to the tones shows there too.
  ASSERT_GE(r.parecordMic, 0) << "parecord recorded no microphone tone";
  ASSERT_GE(r.parecordFar, 0) << "parecord recorded no output tone";
  for (const int engine : {r.engineMic, r.processedMic}) {
    EXPECT_GE(engine, 0);
    EXPECT_LE(engine, r.parecordMic);
  }
  for (const int engine : {r.engineFar, r.processedFar}) {
    EXPECT_GE(engine, 0);
    EXPECT_LE(engine, r.parecordFar);
  }
  if (r.parecordMic == 0 && r.parecordFar == 0) {
    // The server delivered everything: so does the engine, without a frame dropped.
    for (const auto* stats : {&r.plainStats, &r.processedStats}) {
      EXPECT_EQ(stats->micDroppedFrames, 0);
      EXPECT_EQ(stats->systemDroppedFrames, 0);
      EXPECT_EQ(stats->micClampedGaps + stats->systemClampedGaps, 0);
    }
  }
}

TEST_P(CaptureFidelityTest, TonesThatStartAfterTheRecordingAreKeptWhole) {
  // As a meeting goes: the recording starts, and 0.7 s later both sides start talking. On a
  // PulseAudio whose sinks rewind, a new stream's first data comes late (parecord's too): the
  // engine keeps all of what the server delivered, as parecord does.
  const SideBySide r = record(18, 0, 700ms);
  ASSERT_GE(r.parecordMic, 0) << "parecord recorded no microphone tone";
  ASSERT_GE(r.parecordFar, 0) << "parecord recorded no output tone";
  // At least 17 of the 18 s, or as much as parecord got when the server itself held some back.
  for (std::size_t i = 0; i < r.toneSeconds.size(); ++i)
    EXPECT_GE(r.toneSeconds[i], std::min(17.0, r.parecordToneSeconds[i % 2] - 0.3)) << "channel " << i;
  for (const auto* stats : {&r.plainStats, &r.processedStats}) {
    EXPECT_EQ(stats->micDroppedFrames, 0);
    EXPECT_EQ(stats->systemDroppedFrames, 0);
  }
  EXPECT_LE(r.engineMic, r.parecordMic);
  EXPECT_LE(r.processedMic, r.parecordMic);
  EXPECT_LE(r.engineFar, r.parecordFar);
  EXPECT_LE(r.processedFar, r.parecordFar);
}

TEST_P(CaptureFidelityTest, UnderLoadTheEngineBreaksTheTonesNoMoreOftenThanParecord) {
  // About twice as many busy processes as cores, as a video call and a browser beside the meeting.
  const SideBySide r = record(30, 2 * std::max(2u, std::thread::hardware_concurrency()));
  ASSERT_GE(r.parecordMic, 0);
  ASSERT_GE(r.parecordFar, 0);
  // A little room over the reference: two recorders on one loaded machine are not scheduled alike.
  EXPECT_LE(r.engineMic, r.parecordMic + 2);
  EXPECT_LE(r.processedMic, r.parecordMic + 2);
  EXPECT_LE(r.engineFar, r.parecordFar + 2);
  EXPECT_LE(r.processedFar, r.parecordFar + 2);
}

TEST_P(CaptureFidelityTest, APausedPlayerLeavesSilenceAtItsPlaceAndTheToneGoesOnAfterIt) {
  ASSERT_TRUE(writeToneFile(file("near.wav"), 440, 20, 0.5));
  ASSERT_TRUE(writeToneFile(file("far.wav"), 1000, 20, 0.5));
  CaptureEngine engine(engineOptions(false), soundServerSources({}, server_->address()));
  engine.start(CaptureEngine::makeSessionID());
  // parecord records the same sources alongside: a break a busy server puts into the tones shows
  // in its files too.
  auto micRecorder = parecord("mic", file("mic.wav"));
  auto farRecorder = parecord("spk.monitor", file("far-rec.wav"));
  ASSERT_TRUE(micRecorder && farRecorder);
  // The tones start shortly after the recording, as in a meeting.
  runEventsFor(700ms);
  auto nearPlayer = server_->play("micsink", file("near.wav"), 200ms);
  auto farPlayer = server_->play("spk", file("far.wav"), 200ms);
  ASSERT_TRUE(nearPlayer && farPlayer);
  runEventsFor(3000ms);
  farPlayer->kill(SIGSTOP);
  const double pausedAt = engine.elapsedSeconds();
  runEventsFor(3000ms);
  farPlayer->kill(SIGCONT);
  const double resumedAt = engine.elapsedSeconds();
  std::printf("paused at %.3f s, resumed at %.3f s\n", pausedAt, resumedAt);
  runEventsFor(3000ms);
  finish(micRecorder);
  finish(farRecorder);
  const auto recording = stopOnWorker(engine);

  const auto channels = readAllChannels(recording.fileURL);
  ASSERT_EQ(channels.size(), 2u);
  const std::array<std::vector<float>, 2> reference = parecordFiles();
  const auto& far = channels[1];
  // The player's queued 200 ms still play after it stopped; then silence until it goes on.
  const auto pause = window(far, pausedAt, resumedAt + 0.5);
  const double quiet = longestQuietStretch(pause);
  EXPECT_NEAR(quiet, 3.0, 0.3);
  // The tone is back right after the player went on and runs to the end, broken no more often
  // than parecord's (both count the pause's two edges).
  const auto after = window(far, resumedAt + 0.3, recording.duration - 0.1);
  EXPECT_GT(windowedTonePower(after, 1000), 0.02);
  std::printf("breaks at (s): mic%s | far%s; parecord mic%s | far%s\n", breakTimes(channels[0], 0.1f).c_str(),
              breakTimes(far, 0.2f).c_str(), breakTimes(reference[0], 0.1f).c_str(),
              breakTimes(reference[1], 0.2f).c_str());
  EXPECT_LE(toneBreaks(far, 0.2f, comparableUntil(far, reference[1], recording.duration)),
            toneBreaks(reference[1], 0.2f));
  // The microphone went on meanwhile: the echo canceller blanks it neither where the far side
  // stops nor where it starts again. A hole the server made shows in parecord's file too.
  const double micComparedUntil = comparableUntil(channels[0], reference[0], recording.duration - 0.1);
  EXPECT_LE(toneBreaks(channels[0], 0.1f, micComparedUntil), toneBreaks(reference[0], 0.1f));
  expectNoDipParecordLacks(channels[0], reference[0], recording.duration - 0.1);
}

TEST_P(CaptureFidelityTest, AnOutputSwitchKeepsEveryFrameAndTheMicrophoneWhole) {
  // A headset at 16 kHz becomes the default output mid-recording while both outputs play the far
  // tone. The output channel moves to the headset's monitor with one short gap and drops nothing;
  // the microphone, echo cancelled against the output that changed, is never blanked. PipeWire
  // moves the record streams on the old output's monitor to the new one's, parecord's and the
  // engine's alike, and throws away two of its periods of each (which parecord's file hides, its
  // tone coming that much early from there on): the engine puts that time back as silence where
  // the server's own silence of the move is, so its gap is that silence and those two periods, in
  // one piece.
  ASSERT_TRUE(server_->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=16000"}));
  ASSERT_TRUE(writeToneFile(file("near.wav"), 440, 20, 0.5));
  ASSERT_TRUE(writeToneFile(file("far.wav"), 1000, 20, 0.5));
  auto micRecorder = parecord("mic", file("mic.wav"));
  auto farRecorder = parecord("spk.monitor", file("far-rec.wav"));
  ASSERT_TRUE(micRecorder && farRecorder);
  SideBySideEngines engines(server_->address());
  auto& [plain, processed] = engines;
  engines.start();
  runEventsFor(700ms);
  auto nearPlayer = server_->play("micsink", file("near.wav"), 200ms);
  auto farPlayer = server_->play("spk", file("far.wav"), 200ms);
  auto headsetPlayer = server_->play("headset", file("far.wav"), 200ms);
  ASSERT_TRUE(nearPlayer && farPlayer && headsetPlayer);
  runEventsFor(3000ms);
  const std::array<double, 2> switchedAt{plain.elapsedSeconds(), processed.elapsedSeconds()};
  ASSERT_TRUE(server_->pactl({"set-default-sink", "headset"}));
  runEventsFor(3000ms);
  finish(micRecorder);
  finish(farRecorder);
  const auto plainStats = plain.stats(), processedStats = processed.stats();
  const auto plainRecording = stopOnWorker(plain);
  const auto processedRecording = stopOnWorker(processed);

  // parecord's stream on the output's monitor is the reference: PipeWire moves it to the new
  // output's monitor (PulseAudio leaves it where it was), and its file shows the silence of the move.
  // Only the holes from the switch to a second and a half after it count: a busy server's hiccups
  // elsewhere are the other cases' business.
  const auto reference = parecordFiles();
  const auto referenceOnset = onset(reference[1]);
  ASSERT_TRUE(referenceOnset) << "parecord recorded no output tone";
  const std::pair<const kvz::FinishedRecording*, const CaptureEngine::Stats*> runs[] = {
      {&plainRecording, &plainStats}, {&processedRecording, &processedStats}};
  for (std::size_t e = 0; e < 2; ++e) {
    const auto& [recording, stats] = runs[e];
    SCOPED_TRACE(e == 0 ? "without voice processing" : "with voice processing");
    const auto channels = readAllChannels(recording->fileURL);
    ASSERT_EQ(channels.size(), 2u);
    const auto toneOnset = onset(channels[1]);
    ASSERT_TRUE(toneOnset);
    const Holes far = holesBetween(holesInTone(channels[1]), switchedAt[e] - 0.1, switchedAt[e] + 1.5);
    // The same moment in parecord's file, by where the tone begins in each.
    const double referenceSwitchedAt =
        switchedAt[e] + (static_cast<double>(*referenceOnset) - static_cast<double>(*toneOnset)) / 48000;
    const Holes parecordFar =
        holesBetween(holesInTone(reference[1]), referenceSwitchedAt - 0.1, referenceSwitchedAt + 1.5);
    std::printf("switched at %.3f s; output holes %d, %.3f s, at:%s; parecord's %d, %.3f s, at:%s; dropped %lld/%lld\n",
                switchedAt[e], far.count, far.seconds, far.where.c_str(), parecordFar.count, parecordFar.seconds,
                parecordFar.where.c_str(), static_cast<long long>(stats->micDroppedFrames),
                static_cast<long long>(stats->systemDroppedFrames));
    EXPECT_EQ(stats->micDroppedFrames, 0);
    EXPECT_EQ(stats->systemDroppedFrames, 0);
    if (GetParam() == PrivateSoundServer::Kind::pipeWire) {
      // The server also fills up to a period of a moved stream with silence, of one stream and not
      // of another, and a hiccup of a busy server shows in parecord's file too; holes are found in
      // 5 ms windows, so the same one may come out a window or two longer.
      const double serverSilence = std::max(parecordFar.seconds, kPeriod);
      EXPECT_LE(far.count, std::max(parecordFar.count, 1));
      EXPECT_LE(far.seconds, serverSilence + PulseRecordStream::kMoveLossSeconds + 0.015);
    } else {
      // The stream stays where it was and is started anew on the new output: one gap, as short as
      // a new stream's start.
      EXPECT_LE(far.count, 1);
      EXPECT_LE(far.seconds, 0.3);
    }
    expectNoDipParecordLacks(channels[0], reference[0], recording->duration - 0.1);
  }
}

TEST_P(CaptureFidelityTest, AServerThatStallsForMomentsLosesNoAudioAndNoTime) {
  // The server's daemon halts for 0.4 s at about 5 s while both tones play, as a loaded machine
  // can make it. PulseAudio hands out everything it held after: whatever silence the stall put
  // into the tones shows in parecord's recording too, at the same place; the engine adds none.
  // PipeWire's clock stands still with its daemon: the players stand still with it, and every
  // stream goes on without the frozen time, each losing its own share (parecord's files come out
  // that much shorter than they ran, its channels by different amounts). There the engine puts the
  // lost time back as one silence per channel at the stall, no longer than the stall and one of
  // the server's periods; the tones, stopped together, end together. On both, the recording is as
  // long as it ran, and no disagreement about a channel's time is carried to its end.
  const bool clockStandsStill = GetParam() == PrivateSoundServer::Kind::pipeWire;
  ASSERT_TRUE(writeToneFile(file("near.wav"), 440, 30, 0.5));
  ASSERT_TRUE(writeToneFile(file("far.wav"), 1000, 30, 0.5));
  auto micRecorder = parecord("mic", file("mic.wav"));
  auto farRecorder = parecord("spk.monitor", file("far-rec.wav"));
  ASSERT_TRUE(micRecorder && farRecorder);
  // Where the clock stands still, each stream of a device gets its own share of the stall: of
  // three parecord streams on one monitor, two got the silence in two pieces and one in one. A
  // hole of the engine's may lie in any of them.
  const int recordersPerDevice = clockStandsStill ? 3 : 1;
  const std::array<std::string, 2> devices{"mic", "spk.monitor"};
  const auto moreFile = [&](std::size_t channel, int n) { return file(devices[channel] + "-" + std::to_string(n) + ".wav"); };
  std::vector<std::optional<ChildProcess>> moreRecorders;
  for (int n = 1; n < recordersPerDevice; ++n) {
    for (std::size_t c = 0; c < 2; ++c) {
      moreRecorders.push_back(parecord(devices[c], moreFile(c, n)));
      ASSERT_TRUE(moreRecorders.back());
    }
  }
  LogCapture logs;
  SideBySideEngines engines(server_->address());
  auto& [plain, processed] = engines;
  engines.start();
  ASSERT_TRUE(runEventsUntil([&] {
    return plain.systemAudioState() == CaptureEngine::SystemAudioState::running &&
           processed.systemAudioState() == CaptureEngine::SystemAudioState::running;
  }));
  runEventsFor(1000ms);
  auto nearPlayer = server_->play("micsink", file("near.wav"), 200ms);
  auto farPlayer = server_->play("spk", file("far.wav"), 200ms);
  ASSERT_TRUE(nearPlayer && farPlayer);
  ASSERT_TRUE(runEventsUntil([&] { return plain.elapsedSeconds() >= 5; }));
  const std::array<double, 2> frozeAt{plain.elapsedSeconds(), processed.elapsedSeconds()};
  server_->freezeDaemon();
  std::this_thread::sleep_for(400ms);
  server_->thawDaemon();
  const std::array<double, 2> thawedAt{plain.elapsedSeconds(), processed.elapsedSeconds()};
  runEventsFor(4000ms);
  // What the block times log from here to the stop: the last five seconds of the recordings.
  const qsizetype linesBeforeTheEnd = logs.lines().size();
  runEventsFor(3500ms);
  // Both tones end together: where they end against where the stall put them shows a channel moved.
  nearPlayer->kill(SIGSTOP);
  farPlayer->kill(SIGSTOP);
  runEventsFor(1500ms);
  finish(micRecorder);
  finish(farRecorder);
  for (auto& recorder : moreRecorders) finish(recorder);
  double plainRan = 0, processedRan = 0;
  const auto plainRecording = stopOnWorker(plain, &plainRan);
  const auto processedRecording = stopOnWorker(processed, &processedRan);
  nearPlayer->kill(SIGKILL);
  farPlayer->kill(SIGKILL);

  // No channel carries a disagreement about its time to its end: one that held was resolved.
  const QStringList lines = logs.lines();
  const auto lateOutliers = std::count_if(lines.begin() + linesBeforeTheEnd, lines.end(), [](const QString& line) {
    return line.contains("ignored an outlying estimate");
  });
  std::printf("froze at %.3f/%.3f s, thawed at %.3f/%.3f s; %lld outlying estimates in the last five seconds\n",
              frozeAt[0], frozeAt[1], thawedAt[0], thawedAt[1], static_cast<long long>(lateOutliers));
  EXPECT_EQ(lateOutliers, 0) << "in the last five seconds";

  const std::array<std::vector<float>, 2> reference = parecordFiles();
  std::array<std::vector<RecordedTone>, 2> references;
  for (std::size_t c = 0; c < 2; ++c) {
    std::vector<std::vector<float>> files{reference[c]};
    for (int n = 1; n < recordersPerDevice; ++n) files.push_back(readFloatWav(moreFile(c, n)));
    for (std::size_t n = 0; n < files.size(); ++n) {
      const auto tone = recordedTone(files[n], c == 0 ? 0.1f : 0.2f);
      ASSERT_TRUE(tone) << "parecord recorded no tone of " << devices[c];
      std::printf("parecord %s #%zu: tone %.3f to %.3f s; holes %d, %.3f s, at:%s\n", devices[c].c_str(), n + 1,
                  tone->onset, tone->end, tone->holes.count, tone->holes.seconds, tone->holes.where.c_str());
      references[c].push_back(*tone);
    }
  }
  // How much longer the output's tone lasts than the microphone's: the stall may hold back one
  // player more than the other.
  const auto toneLengthDifference = [](const RecordedTone& mic, const RecordedTone& far) {
    return (far.end - far.onset) - (mic.end - mic.onset);
  };
  const double parecordSkew = toneLengthDifference(references[0].front(), references[1].front());
  const std::pair<const kvz::FinishedRecording*, double> runs[] = {{&plainRecording, plainRan},
                                                                   {&processedRecording, processedRan}};
  for (std::size_t e = 0; e < 2; ++e) {
    const auto& [recording, ran] = runs[e];
    SCOPED_TRACE(e == 0 ? "without voice processing" : "with voice processing");
    const auto channels = readAllChannels(recording->fileURL);
    ASSERT_EQ(channels.size(), 2u);
    std::array<RecordedTone, 2> tones;
    std::array<std::optional<Hole>, 2> stallSilence;  // for the log
    // How far each channel's silence at the stall begins after parecord's nearest hole there.
    std::array<std::optional<double>, 2> afterParecordsHole;
    for (std::size_t c = 0; c < 2; ++c) {
      SCOPED_TRACE(c == 0 ? "microphone" : "output");
      const auto tone = recordedTone(channels[c], c == 0 ? 0.1f : 0.2f);
      ASSERT_TRUE(tone);
      tones[c] = *tone;
      const std::vector<PutBack> lacking = silencesTheReferencesLack(tones[c], references[c]);
      std::string lackingWhere;
      for (const PutBack& silence : lacking) {
        char text[48];
        std::snprintf(text, sizeof text, " %.3f+%.3f", silence.hole.at, silence.hole.seconds);
        lackingWhere += text;
      }
      std::printf("%s: tone %.3f to %.3f s; holes %d, %.3f s, at:%s; %zu that parecord lacks, at:%s\n",
                  c == 0 ? "microphone" : "output", tones[c].onset, tones[c].end, tones[c].holes.count,
                  tones[c].holes.seconds, tones[c].holes.where.c_str(), lacking.size(), lackingWhere.c_str());
      if (clockStandsStill) {
        // The time the server threw away, put back where it stood still: as long as the stall and
        // one period at most (in two pieces where the server's own delivery had two). Where it
        // threw away more at a hiccup before or after it (a loaded machine has them), the silence
        // lies where parecord's streams jump.
        // A loaded machine may wake the test late from its 0.4 s: the stall is what was measured.
        const double stalled = thawedAt[e] - frozeAt[e];
        double atTheStall = 0;
        double putBackBefore = 0;
        for (const auto& [hole, whereAReferenceJumps] : lacking) {
          if (hole.at >= frozeAt[e] - 2 * kPeriod && hole.at <= thawedAt[e] + 2 * kPeriod) {
            atTheStall += hole.seconds;
            if (!stallSilence[c]) {
              stallSilence[c] = hole;
              // The server's own hole where it begins, which parecord's streams have too, is part
              // of it. (A stream whose player had data to spare after the stall shows none.)
              const auto [after, serversOwn] = nearestReferenceHole(hole.at - putBackBefore, tones[c], references[c]);
              constexpr double kNearby = 0.1;
              if (std::fabs(after) <= kNearby) afterParecordsHole[c] = after;
              if (std::fabs(after) <= kSamePlace) atTheStall -= std::min(serversOwn, hole.seconds);
            }
            continue;
          }
          if (!stallSilence[c]) putBackBefore += hole.seconds;
          EXPECT_TRUE(whereAReferenceJumps) << "a silence parecord lacks at " << hole.at << " s";
          EXPECT_LE(hole.seconds, stalled + kPeriod + 0.005);
        }
        EXPECT_LE(atTheStall, stalled + kPeriod + 0.005);
      } else {
        EXPECT_TRUE(lacking.empty());
        EXPECT_LE(tones[c].holes.seconds, references[c].front().holes.seconds + 0.02);
      }
    }
    // The recording is as long as it ran: the stop waits for the audio of its moment.
    std::printf("ran %.3f s, recorded %.3f s\n", ran, recording->duration);
    EXPECT_LE(recording->duration, ran + 0.02);
    EXPECT_GE(recording->duration, ran - 0.02);
    if (clockStandsStill) {
      // The tones, stopped together, end within one period of each other (a stopped player's last
      // write still plays, tens of milliseconds that differ between them; a tone's end is found to
      // a 10 ms window). Where each channel's
      // silence begins is no measure of it: the microphone's data passes more of the server's
      // stages than the output's, and the stall throws away a period or two more of what they held.
      const double endSkew = tones[1].end - tones[0].end;
      std::printf("channels end %.3f s apart; the stall's silence begins %.3f s apart\n", endSkew,
                  stallSilence[0] && stallSilence[1] ? stallSilence[1]->at - stallSilence[0]->at : 0.0);
      EXPECT_LE(std::fabs(endSkew), kPeriod + 0.01);
      // Each channel's silence begins at the same moment against parecord's streams of its
      // device: not one of them a period or two early, inside audio captured before the stall.
      if (afterParecordsHole[0] && afterParecordsHole[1]) {
        EXPECT_LE(std::fabs(*afterParecordsHole[1] - *afterParecordsHole[0]), kSamePlace)
            << "the stall's silences begin " << *afterParecordsHole[0] << " s (microphone) and "
            << *afterParecordsHole[1] << " s (output) after parecord's holes there";
      }
    } else {
      const double skew = toneLengthDifference(tones[0], tones[1]) - parecordSkew;
      std::printf("channels moved %.3f s apart\n", skew);
      EXPECT_LE(std::fabs(skew), 0.02);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, CaptureFidelityTest,
                         ::testing::Values(PrivateSoundServer::Kind::pulseAudio, PrivateSoundServer::Kind::pipeWire),
                         [](const auto& server) { return std::string(PrivateSoundServer::name(server.param)); });

}  // namespace
}  // namespace welm
