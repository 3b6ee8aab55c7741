#pragma once
// A test binary can re-run itself as a helper process: a test file registers a mode with
// WELM_CHILD_MODE(name) { ... } and starts "/proc/self/exe --child-mode=name args...". The app
// test main runs the mode instead of the tests (before any Qt object exists) and exits with its
// status.
#include <optional>
#include <string>
#include <vector>

namespace welm::test {

using ChildModeMain = int (*)(const std::vector<std::string>& args);

bool registerChildMode(const char* name, ChildModeMain main);

// The exit status of the mode that argv names, or nothing when argv names none.
std::optional<int> runChildMode(int argc, char** argv);

// The arguments that start mode `name` of this binary with `args`.
std::vector<std::string> childModeArguments(const std::string& name, const std::vector<std::string>& args);

}  // namespace welm::test

#define WELM_CHILD_MODE(name)                                                                         \
  static int welmChildMode_##name(const std::vector<std::string>& args);                             \
  [[maybe_unused]] static const bool welmChildModeRegistered_##name =                                 \
      ::welm::test::registerChildMode(#name, &welmChildMode_##name);                                  \
  static int welmChildMode_##name(const std::vector<std::string>& args)
