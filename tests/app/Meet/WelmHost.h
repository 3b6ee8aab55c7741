#pragma once
// Starts the real `welm` for the Meet tests and speaks the browser's framing with it.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace welm::test {

inline constexpr const char* kDevOrigin = "chrome-extension://kcgpabmhelnfoidjkcgpabmhelnfoidj/";

// `program` (the built welm by default) with `arguments`, its standard error into `stderrFile`,
// after the shell commands `setup` (such as a ulimit) when given.
std::optional<ChildProcess> startProgram(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& stderrFile,
                                         const std::string& program = WELM_BINARY_DIR "/Welm/welm",
                                         const std::string& setup = "");

// A frame: the 4-byte native-order length, then the message.
std::string frame(const std::string& message);
std::string header(std::uint32_t length);

// The acknowledgement frame the host answers with.
std::string ackFrame();

struct ProgramRun {
  int status = -1;
  std::string out;
};
// Runs `welm` with `arguments` to its end, with nothing on its standard input.
ProgramRun runToEnd(const std::vector<std::string>& arguments, const std::filesystem::path& stderrFile);

std::string fileText(const std::filesystem::path& file);
std::vector<std::string> linesOf(const std::string& text);

// Every line of the spool files, counted, after checking (as test expectations) that each file
// holds only whole lines of one JSON object each: no NUL byte, no torn or merged line.
std::map<std::string, int> countedSpoolLines(const std::vector<std::filesystem::path>& files);

}  // namespace welm::test
