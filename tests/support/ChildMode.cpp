#include "ChildMode.h"

#include <map>
#include <string_view>

namespace welm::test {

namespace {

constexpr std::string_view kFlag = "--child-mode=";

// A function-local table: registrations run during static initialisation, in any order.
std::map<std::string, ChildModeMain>& modes() {
  static std::map<std::string, ChildModeMain> table;
  return table;
}

}  // namespace

bool registerChildMode(const char* name, ChildModeMain main) {
  modes()[name] = main;
  return true;
}

std::optional<int> runChildMode(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first.substr(0, kFlag.size()) != kFlag) return std::nullopt;
  const auto it = modes().find(std::string(first.substr(kFlag.size())));
  if (it == modes().end()) return 64;  // a mode this binary does not know
  return it->second(std::vector<std::string>(argv + 2, argv + argc));
}

std::vector<std::string> childModeArguments(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> out{std::string(kFlag) + name};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

}  // namespace welm::test
