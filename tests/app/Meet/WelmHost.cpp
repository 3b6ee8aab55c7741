#include "WelmHost.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "KVZCore/Meet/MeetNativeFrame.h"

namespace welm::test {

std::optional<ChildProcess> startProgram(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& stderrFile, const std::string& program) {
  // The shell only sends standard error to the file; the program gets the argument list as is.
  std::vector<std::string> argv{"/bin/sh", "-c", "exec 2>\"$0\"; exec \"$@\"", stderrFile.string(), program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ChildProcess::start(argv);
}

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
  child->closeInput();
  run.out = child->readToEnd(std::chrono::seconds(60));
  run.status = child->wait(std::chrono::seconds(10)).value_or(-1);
  return run;
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace welm::test
