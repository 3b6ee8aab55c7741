#pragma once
// What the caption benchmarks share: two English voices written by espeak-ng and repeated by sox
// to any length, their players, a recording started as the hub starts one with captions, and the
// small process helpers they need. Run under scripts/test-services, whose sound server has the
// "spk" (far side) and "micsink" (microphone) sinks.
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Capture/CaptureEngine.h"
#include "Capture/SoundServer/SoundServerSources.h"
#include "Captions/LiveCaptionController.h"

namespace bench {

inline constexpr const char* farSpeech =
    "Good morning everyone. Let us review the budget for the next quarter. The numbers look fine, "
    "but travel costs went up again, and we should talk about the new office before the end of the month.";
inline constexpr const char* nearSpeech =
    "Thank you. I think we should hire two more engineers this year. The support team also needs "
    "help with the night shift, so please send me your plans by Friday.";

// Runs the event loop, sleeping between events, so the wait itself costs no CPU.
inline void spinFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)), &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs a program to its end; true when it exited with 0. Its standard output goes to `out`.
inline bool runProgram(const std::vector<std::string>& program, std::string* out = nullptr) {
  QProcess process;
  QStringList arguments;
  for (std::size_t i = 1; i < program.size(); ++i) arguments << QString::fromStdString(program[i]);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(QString::fromStdString(program[0]), arguments);
  if (!process.waitForStarted(10000) || !process.waitForFinished(-1)) return false;
  if (out != nullptr) *out = process.readAllStandardOutput().toStdString();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A speech WAV at least `seconds` long: the sentence spoken, then repeated.
inline bool speechFile(const std::filesystem::path& file, const char* voice, const char* text, double seconds) {
  const std::filesystem::path once = file.string() + ".once.wav";
  if (!runProgram({"espeak-ng", "-v", voice, "-w", once.string(), text})) return false;
  std::string length;
  if (!runProgram({"soxi", "-D", once.string()}, &length)) return false;
  const int repeats = static_cast<int>(seconds / std::max(1.0, std::stod(length))) + 2;
  return runProgram({"sox", once.string(), file.string(), "repeat", std::to_string(repeats)});
}

// The two voices, far side and microphone, at least `seconds` long, in `dir`.
struct SpeechFiles {
  std::filesystem::path far;
  std::filesystem::path near;
};
inline bool writeSpeechFiles(const std::filesystem::path& dir, double seconds, SpeechFiles& files) {
  files = {dir / "far.wav", dir / "near.wav"};
  return speechFile(files.far, "en-us", farSpeech, seconds) && speechFile(files.near, "en-us+f3", nearSpeech, seconds);
}

// Plays the two voices into the sound server's sinks from construction until stop().
class SpeechPlayback {
 public:
  explicit SpeechPlayback(const SpeechFiles& files) {
    far_.start("paplay", {"-d", "spk", QString::fromStdString(files.far.string())});
    near_.start("paplay", {"-d", "micsink", QString::fromStdString(files.near.string())});
  }
  ~SpeechPlayback() { stop(); }
  SpeechPlayback(const SpeechPlayback&) = delete;
  SpeechPlayback& operator=(const SpeechPlayback&) = delete;

  void stop() {
    for (QProcess* player : {&far_, &near_}) {
      if (player->state() == QProcess::NotRunning) continue;
      player->kill();
      player->waitForFinished(2000);
    }
  }

 private:
  QProcess far_;
  QProcess near_;
};

// A recording from the sound server whose audio threads feed the captions' lanes, started as the
// hub starts one (captions told before and after the engine starts); null, with the reason on
// standard error, when it cannot start.
inline std::unique_ptr<welm::CaptureEngine> startCaptionedRecording(welm::LiveCaptionController& captions) {
  welm::CaptureEngine::Options options;
  options.sampleRate = 48000;
  options.voiceProcessing = true;
  auto engine = std::make_unique<welm::CaptureEngine>(options, welm::soundServerSources());
  engine->onMicSamples = captions.micSamples();
  engine->onSystemSamples = captions.systemSamples();
  try {
    captions.recordingWillStart();
    engine->start(welm::CaptureEngine::makeSessionID());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "recording did not start: %s\n", error.what());
    return nullptr;
  }
  captions.recordingStarted();
  return engine;
}

// A line of /proc/self/status ("VmRSS", "VmHWM", ...) in MiB; -1 when absent.
inline double selfStatusMiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return -1;
}

}  // namespace bench
