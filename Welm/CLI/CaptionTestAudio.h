#pragma once
// The test audio of the caption test: plays a file through the sound server ("paplay") and speaks a
// sentence with the speech synthesizer ("espeak-ng"), each a child process started with an
// argument list (no shell). Starting never waits; a child that cannot start is reported on
// standard error and otherwise ignored. Every child still running is stopped and reaped by
// stopAll() or the destructor. Main thread only.
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ChildProgram.h"

namespace welm {

class CaptionTestAudio final {
 public:
  CaptionTestAudio();
  ~CaptionTestAudio();
  CaptionTestAudio(const CaptionTestAudio&) = delete;
  CaptionTestAudio& operator=(const CaptionTestAudio&) = delete;

  // WAV, FLAC and OGG play as they are; other files are first decoded to a temporary WAV.
  void play(const std::filesystem::path& file);
  // "-v ko" for a Korean locale, "-v en-us" for any other; the text goes on standard input.
  void speak(const std::string& text, const std::string& localeIdentifier);
  void stopAll();

  // The voice espeak-ng speaks `localeIdentifier` with.
  static std::string voiceFor(const std::string& localeIdentifier);
  // Whether paplay reads the file itself (by its extension, any letter case).
  static bool playsDirectly(const std::filesystem::path& file);
  // Decodes an audio file our reader can open into a 32-bit float WAV at `wav`; the error's text
  // when it cannot.
  static std::optional<std::string> decodeToWav(const std::filesystem::path& file, const std::filesystem::path& wav);

 private:
  // Standard input reads `input`.
  void launch(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& input = "/dev/null");
  std::filesystem::path scratch();

  std::vector<ChildProgram> children_;
  std::unique_ptr<QTemporaryDir> scratch_;
};

}  // namespace welm
