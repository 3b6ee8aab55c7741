#pragma once
// Test signals and measurements for the audio file tests, plus ffprobe and ffmpeg runners.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace welm::test {

// amplitude x sin(2 pi f (start + i) / rate) for i in [0, frames).
std::vector<float> tone(double frequency, double amplitude, std::int64_t frames, double rate = 48000,
                        std::int64_t start = 0);

// Power of `frequency` in `samples` (Goertzel), normalised so a full-scale sine gives about 0.25.
double tonePower(const std::vector<float>& samples, double frequency, double rate = 48000);

// Frequency from the rising zero crossings, interpolated between samples.
double measuredFrequency(const std::vector<float>& samples, double rate = 48000);

// Largest |x[i+1] - x[i]| for i in [from, to).
float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to);

// How far samples [from, to) stray from the one sine of `frequency` that fits them best (least
// squares): the largest deviation and the index where it lies. A click, a hole or a phase jump
// in a tone shows up here; the codec's own noise stays small.
struct SineDeviation {
  double largest = 0;
  std::size_t at = 0;
};
SineDeviation deviationFromOneSine(const std::vector<float>& samples, double frequency, std::size_t from,
                                   std::size_t to, double rate = 48000);

// Every channel of an AAC file read through AacFileReader, in blocks of `block` frames.
std::vector<std::vector<float>> readAllChannels(const std::filesystem::path& file, std::int64_t block = 8192);

// Writes `channels` (equal length) into an AAC file with AacFileWriter at 48 kHz, 160 kbit/s.
void writeChannels(const std::filesystem::path& file, const std::vector<std::vector<float>>& channels);

bool toolAvailable(const std::string& program);

// ffprobe's stream fields (codec_name, sample_rate, channels, bit_rate, ...); empty on failure.
std::map<std::string, std::string> probeAudioStream(const std::filesystem::path& file);

// Runs a program with an argument list; true when it exits with status 0.
bool runTool(const std::string& program, const std::vector<std::string>& args);

}  // namespace welm::test
