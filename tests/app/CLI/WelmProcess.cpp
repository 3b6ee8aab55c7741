/*
 * Runs the built program as a child process and hands its output to the tests. Standard output
 * comes through the child's pipe line by line, while standard error goes to a file that can be
 * read during the run or after it. Failures to start or to parse become test failures instead of
 * exceptions.
 */
#include "WelmProcess.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace welm::test {

// After recording the failure it returns an empty object, so the caller still gets a value to
// compare.
kvz::Json WelmRun::report() const {
  try {
    return kvz::json::parse(out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not a JSON report: " << error.what() << "\n" << out << "\nstderr:\n" << err;
    return kvz::Json::object();
  }
}

// In the script $0 is the error file and $1 the folder; after the shift, "$@" is the program with
// its arguments. The redirection comes before the change of folder, so a relative error path is
// resolved from the caller's folder. The last exec replaces the shell, so signals and the exit
// status belong to the program itself.
std::optional<ChildProcess> startWelm(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workingDirectory,
                                      const std::filesystem::path& stderrFile) {
  // The shell only redirects standard error and changes folder; the program gets the list as is.
  std::vector<std::string> argv{"/bin/sh", "-c", "exec 2>\"$0\"; cd \"$1\" || exit 97; shift; exec \"$@\"",
                                stderrFile.string(), workingDirectory.string(), WELM_BINARY_DIR "/Welm/welm"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ChildProcess::start(argv);
}

WelmRun runWelm(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
                std::chrono::seconds timeout) {
  QTemporaryDir scratch;
  const std::filesystem::path errFile = scratch.filePath("stderr").toStdString();
  WelmRun run;
  auto child = startWelm(arguments, workingDirectory, errFile);
  if (!child) {
    ADD_FAILURE() << "cannot start welm";
    return run;
  }
  // readLine gives lines without their line feed; every line of a report ends with one.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Passes only the time that is left, so the timeout bounds the whole output and not each line.
    const auto line = child->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!line) break;
    run.out += *line + "\n";
  }
  run.status = child->wait(std::chrono::seconds(10)).value_or(-1);
  // Must happen before returning, when the scratch folder is deleted with the file in it.
  run.err = readText(errFile);
  return run;
}

// A file that cannot be opened gives an empty text, which lets waitForText poll a log that does
// not exist yet.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Moves on by one character after a hit, so overlapping hits count: "aa" occurs twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

// Reads before it looks at the clock, so even a zero timeout checks the file once.
bool waitForText(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (readText(file).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Anything but an object gives an empty list, so a comparison with expected keys fails normally.
std::vector<std::string> keysOf(const kvz::Json& object) {
  std::vector<std::string> keys;
  if (!object.is_object()) return keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

}  // namespace welm::test
