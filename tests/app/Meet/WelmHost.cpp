/*
 * Starts the program under test through a shell, builds length-prefixed messages for its input,
 * and reads back its output and the files it leaves. The file helpers build on each other: whole
 * text, then lines, then counted lines with checks.
 */
#include "WelmHost.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "KVZCore/Meet/MeetNativeFrame.h"

namespace welm::test {

std::optional<ChildProcess> startProgram(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& stderrFile, const std::string& program,
                                         const std::string& setup) {
  // The shell only sends standard error to the file (and runs `setup`); the program gets the
  // argument list as is.
  const std::string script = "exec 2>\"$0\"; " + (setup.empty() ? "" : setup + "; ") + "exec \"$@\"";
  // After -c and the script, sh takes the next argument as $0, here the error file, so "$@" begins
  // with the program itself.
  std::vector<std::string> argv{"/bin/sh", "-c", script, stderrFile.string(), program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ChildProcess::start(argv);
}

// Copies the length as it lies in memory, which gives the machine's own byte order.
std::string header(std::uint32_t length) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &length, 4);
  return out;
}

std::string frame(const std::string& message) {
  return header(static_cast<std::uint32_t>(message.size())) + message;
}

std::string ackFrame() { return kvz::MeetNativeFrame::ackFrame(); }

ProgramRun runToEnd(const std::vector<std::string>& arguments, const std::filesystem::path& stderrFile) {
  ProgramRun run;
  auto child = startProgram(arguments, stderrFile);
  if (!child) return run;
  // Closed before reading, so a program that waits for input sees its end instead of running into
  // the 60-second limit.
  child->closeInput();
  run.out = child->readToEnd(std::chrono::seconds(60));
  // A program that does not end in time gives -1, the same as one that never started.
  run.status = child->wait(std::chrono::seconds(10)).value_or(-1);
  return run;
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A trailing line feed adds no empty line, and a last line without one is still returned.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, int> countedSpoolLines(const std::vector<std::filesystem::path>& files) {
  std::map<std::string, int> counts;
  for (const auto& file : files) {
    const std::string text = fileText(file);
    EXPECT_EQ(text.find('\0'), std::string::npos) << file;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << file;
    for (const auto& line : linesOf(text)) {
      EXPECT_TRUE(kvz::MeetNativeFrame::isJsonObject(line)) << "torn or merged in " << file << ": " << line;
      ++counts[line];
    }
  }
  return counts;
}

}  // namespace welm::test
