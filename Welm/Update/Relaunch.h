#pragma once
// The hand-over from an updated copy to the one the updater starts. The updater starts the new
// program with a pipe it names in an environment variable; the new copy writes one byte there once
// it runs (its libraries load, its display opens) and then waits for the running copy to quit.
// A copy that dies or stays silent before that byte counts as not started.
#include <chrono>
#include <filesystem>
#include <stop_token>

namespace welm::relaunch {

inline constexpr const char* kReadyVariable = "WELM_UPDATE_READY_FD";
inline constexpr std::chrono::seconds kReadyTimeout{30};
// How long the new copy waits for the old one to quit and release the instance lock.
inline constexpr std::chrono::seconds kLockWait{30};

// Starts `program` without arguments in a new session and waits up to `timeout` for its byte.
// False when it cannot start, exits, stays silent or `stop` is requested first (it is then ended
// and reaped). A started copy is reaped whenever it ends, also while this process runs on.
bool startAndAwaitReady(const std::filesystem::path& program, std::chrono::milliseconds timeout = kReadyTimeout,
                        std::stop_token stop = {});

// In the new copy, before any thread starts: the pipe the updater named, or -1 when the updater
// did not start this copy. Clears the variable, so that nothing this copy starts inherits it.
int takeReadyPipe();

// Tells the updater that this copy runs, and closes the pipe. Nothing for -1.
void reportReady(int pipe);

}  // namespace welm::relaunch
