/*
 * Starts external programs that make sound for a caption test and keeps them in one list until
 * they are stopped. A file goes to the player directly, or first through a decoder that writes a
 * WAV into a temporary folder; a sentence is written to a text file there, which the synthesizer
 * reads as its input. That folder is made on first need and must outlast the programs reading from
 * it.
 */
#include "CLI/CaptionTestAudio.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "Capture/AacFileReader.h"
#include "Platform/ChildProgram.h"
#include "KVZCore/Captions/CaptionLocale.h"

namespace welm {

namespace {

void report(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

template <class T>
void putLittleEndian(std::ofstream& out, T value) {
  // Sends the lowest byte first whatever the host's byte order: a 16-bit 3 becomes 03 00.
  for (std::size_t i = 0; i < sizeof(T); ++i) out.put(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff));
}

}  // namespace

CaptionTestAudio::CaptionTestAudio() = default;

// Runs before the members are destroyed, so the children are stopped while their input files still
// exist; destroying `scratch_` deletes the folder.
CaptionTestAudio::~CaptionTestAudio() { stopAll(); }

std::string CaptionTestAudio::voiceFor(const std::string& localeIdentifier) {
  return kvz::CaptionLocale::languageSubtag(localeIdentifier) == "ko" ? "ko" : "en-us";
}

bool CaptionTestAudio::playsDirectly(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".wav" || extension == ".flac" || extension == ".ogg";
}

std::optional<std::string> CaptionTestAudio::decodeToWav(const std::filesystem::path& file,
                                                         const std::filesystem::path& wav) {
  try {
    AacFileReader reader(file);
    const int channels = reader.channelCount();
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(4096));
    std::vector<float*> pointers;
    for (auto& plane : planes) pointers.push_back(plane.data());
    std::vector<float> interleaved;
    for (;;) {
      const auto got = reader.read(pointers.data(), 4096);
      if (got <= 0) break;
      for (std::int64_t frame = 0; frame < got; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
          // WAV stores samples frame by frame, so stereo planes L0 L1 and R0 R1 become L0 R0 L1
          // R1.
          interleaved.push_back(planes[static_cast<std::size_t>(channel)][static_cast<std::size_t>(frame)]);
        }
      }
    }
    std::ofstream out(wav, std::ios::binary);
    const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
    out.write("RIFF", 4);
    // The size counts what follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the
    // data header, then the samples. One second of 48000 Hz stereo has 384000 data bytes, giving
    // 384036.
    putLittleEndian<std::uint32_t>(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    putLittleEndian<std::uint32_t>(out, 16);
    putLittleEndian<std::uint16_t>(out, 3);  // IEEE float
    putLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(channels));
    putLittleEndian<std::uint32_t>(out, static_cast<std::uint32_t>(reader.sampleRate()));
    putLittleEndian<std::uint32_t>(out, static_cast<std::uint32_t>(reader.sampleRate() * channels * 4));
    putLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(channels * 4));
    putLittleEndian<std::uint16_t>(out, 32);
    out.write("data", 4);
    putLittleEndian<std::uint32_t>(out, dataBytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(dataBytes));
    if (!out) return "cannot write " + wav.string();
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

void CaptionTestAudio::launch(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& input) {
  ChildProgram::Streams streams;
  streams.input = input;
  streams.errors = false;
  auto child = ChildProgram::start(program, arguments, streams);
  if (!child) {
    report("caption-test: cannot start " + program);
    return;
  }
  children_.push_back(std::move(*child));
}

void CaptionTestAudio::play(const std::filesystem::path& file) {
  std::error_code error;
  auto path = std::filesystem::absolute(file, error);
  if (error) path = file;
  if (!playsDirectly(path)) {
    const std::filesystem::path wav = scratch() / "play.wav";
    if (const auto failure = decodeToWav(path, wav)) {
      report("caption-test: cannot play " + path.string() + ": " + *failure);
      // Returning here keeps the player from being started on a missing or partial WAV.
      return;
    }
    path = wav;
  }
  launch("paplay", {path.string()});
}

// Each started child raises the count, so a running synthesizer's file is not overwritten by the
// next sentence; after one successful play the name is sentence-1.txt. A failed start leaves the
// count, and its file is reused.
void CaptionTestAudio::speak(const std::string& text, const std::string& localeIdentifier) {
  // The text reaches standard input from a file: nothing waits on a pipe the child may not read.
  const std::filesystem::path sentence = scratch() / ("sentence-" + std::to_string(children_.size()) + ".txt");
  // The unnamed stream closes at the end of this statement, so the text is on file before the
  // child opens it.
  std::ofstream(sentence, std::ios::binary) << text << "\n";
  launch("espeak-ng", {"-v", voiceFor(localeIdentifier), "--stdin"}, sentence.string());
}

std::filesystem::path CaptionTestAudio::scratch() {
  if (!scratch_) scratch_ = std::make_unique<QTemporaryDir>();
  return scratch_->path().toStdString();
}

void CaptionTestAudio::stopAll() {
  for (ChildProgram& child : children_) child.stop(std::chrono::seconds(1));
  // Emptying the list makes a repeated call, such as the destructor's, do nothing.
  children_.clear();
}

}  // namespace welm
