/*
 * Makes tones, measures them, moves them through AAC files and runs external command-line tools.
 * The signal functions are pure: they take mono float samples and keep no state between calls. The
 * file functions hold audio as one vector per channel, so a channel read back from disk can go
 * straight into any of the measurements. The tool functions start a child process, block until it
 * ends or a time limit passes, and report failure through the return value.
 */
#include "AudioSignals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "Capture/AacFileReader.h"
#include "Capture/AacFileWriter.h"

namespace welm::test {

std::vector<float> tone(double frequency, double amplitude, std::int64_t frames, double rate, std::int64_t start) {
  std::vector<float> samples(static_cast<std::size_t>(frames));
  for (std::int64_t i = 0; i < frames; ++i) {
    // The phase comes from the absolute index, so a tone made in blocks joins without a jump: 100
    // frames from start 0 continue in a block with start 100.
    samples[static_cast<std::size_t>(i)] =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(start + i) / rate));
  }
  return samples;
}

double tonePower(const std::vector<float>& samples, double frequency, double rate) {
  const double w = 2 * std::numbers::pi * frequency / rate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    // s1 and s2 hold the last two filter states, so a single frequency is measured in one pass
    // without storing a spectrum.
    const double s = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  const double n = static_cast<double>(samples.size());
  // Power grows with the square of the length, so dividing by n * n makes it independent of
  // duration: amplitude 0.5 over whole cycles gives about 0.25 / 4 = 0.0625.
  return n > 0 ? power / (n * n) : 0;
}

double measuredFrequency(const std::vector<float>& samples, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // The strict test on the earlier sample counts a sample of exactly zero once and keeps the
    // divisor below from being zero.
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      // Samples -0.25 and 0.75 put the crossing 0.25 of the way from the first to the second.
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // n crossings enclose n - 1 periods: crossings at 10, 58 and 106 at 48000 Hz give 2 * 48000 / 96
  // = 1000 Hz.
  return (crossings - 1) * rate / (last - first);
}

float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  float largest = 0;
  for (std::size_t i = from; i < to && i + 1 < samples.size(); ++i) {
    largest = std::max(largest, std::abs(samples[i + 1] - samples[i]));
  }
  return largest;
}

SineDeviation deviationFromOneSine(const std::vector<float>& samples, double frequency, std::size_t from,
                                   std::size_t to, double rate) {
  to = std::min(to, samples.size());
  const double w = 2 * std::numbers::pi * frequency / rate;
  // Normal equations of x[i] ~ a sin(w i) + b cos(w i).
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double s = std::sin(w * static_cast<double>(i)), c = std::cos(w * static_cast<double>(i));
    ss += s * s, sc += s * c, cc += c * c, xs += samples[i] * s, xc += samples[i] * c;
  }
  const double det = ss * cc - sc * sc;
  // An empty range or a frequency of 0 leaves the equations without a unique solution; the result
  // is then a zero deviation at index 0.
  if (!(std::abs(det) > 0)) return {};
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  SineDeviation out;
  for (std::size_t i = from; i < to; ++i) {
    const double fitted = a * std::sin(w * static_cast<double>(i)) + b * std::cos(w * static_cast<double>(i));
    const double d = std::abs(samples[i] - fitted);
    // The strict comparison keeps the earliest index when deviations tie.
    if (d > out.largest) out = {d, i};
  }
  return out;
}

std::vector<std::vector<float>> readAllChannels(const std::filesystem::path& file, std::int64_t block) {
  AacFileReader reader(file);
  std::vector<std::vector<float>> channels(static_cast<std::size_t>(reader.channelCount()));
  std::vector<std::vector<float>> buffers(channels.size(), std::vector<float>(static_cast<std::size_t>(block)));
  std::vector<float*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  for (;;) {
    const std::int64_t got = reader.read(pointers.data(), block);
    if (got == 0) break;
    for (std::size_t c = 0; c < channels.size(); ++c) {
      // Only the `got` frames just read are appended, since a short block leaves older samples in
      // the rest of the buffer.
      channels[c].insert(channels[c].end(), buffers[c].begin(), buffers[c].begin() + got);
    }
  }
  return channels;
}

void writeChannels(const std::filesystem::path& file, const std::vector<std::vector<float>>& channels) {
  AacFileWriter writer(file, AacFileSettings{48000, static_cast<int>(channels.size()), 160000});
  std::vector<const float*> pointers;
  for (const auto& c : channels) pointers.push_back(c.data());
  // The first channel's length is the frame count for all of them.
  writer.write(pointers.data(), channels.empty() ? 0 : static_cast<std::int64_t>(channels.front().size()));
  writer.close();
}

bool toolAvailable(const std::string& program) {
  return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

namespace {
QStringList toQt(const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  return list;
}
}  // namespace

std::map<std::string, std::string> probeAudioStream(const std::filesystem::path& file) {
  QProcess p;
  p.start("ffprobe", toQt({"-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name,sample_rate,channels,bit_rate,duration_ts", "-of",
                           "default=noprint_wrappers=1", file.string()}));
  std::map<std::string, std::string> fields;
  // A program that cannot be started also makes waitForFinished return false, so a missing ffprobe
  // gives an empty map.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return fields;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const auto eq = line.indexOf('=');
    // "channels=2" splits at index 8 into "channels" and "2"; lines without a name before the sign
    // are skipped.
    if (eq > 0) fields[line.left(eq).toStdString()] = line.mid(eq + 1).trimmed().toStdString();
  }
  return fields;
}

bool runTool(const std::string& program, const std::vector<std::string>& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(QString::fromStdString(program), toQt(args));
  // The exit status is tested first because the exit code means nothing after a crash.
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace welm::test
