#pragma once
// Runs the real `welm` program in a chosen folder and collects what it printed.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KVZCore/Wire/JsonCodec.h"

namespace welm::test {

struct WelmRun {
  int status = -1;     // -1 when it did not end in time
  std::string out;     // standard output, bytes as written
  std::string err;     // standard error
  kvz::Json report() const;  // standard output parsed; fails the test when it is not JSON
};

// `arguments` follow the program path. The environment is ours (set XDG_DATA_HOME before).
WelmRun runWelm(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
                std::chrono::seconds timeout = std::chrono::seconds(120));

// Starts `welm` without waiting; its standard error goes to `stderrFile`.
std::optional<ChildProcess> startWelm(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workingDirectory,
                                      const std::filesystem::path& stderrFile);

std::string readText(const std::filesystem::path& file);

// How often `line` occurs in `text`.
std::size_t countOf(const std::string& text, const std::string& line);

// Whether `file` comes to hold `text` within `timeout` (a program's log, read again and again).
bool waitForText(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds timeout);

// The keys of a JSON object, sorted.
std::vector<std::string> keysOf(const kvz::Json& object);

}  // namespace welm::test
