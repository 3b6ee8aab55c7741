#pragma once
// A language model for tests: answers from a queue (an empty entry fails that call) and records
// every call.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Captions/LanguageModel.h"

namespace welm::test {

class ScriptedLanguageModel final : public LanguageModel {
 public:
  struct Call {
    std::string instructions;
    std::string prompt;
    double temperature = 0;
  };

  bool available = true;
  std::deque<std::optional<std::string>> answers;
  // Used when the queue is empty; empty: the call fails.
  std::optional<std::string> otherwise;
  std::vector<Call> calls;

  bool isAvailable() const override { return available; }
  QCoro::Task<std::string> respond(std::string instructions, std::string prompt, double temperature) override {
    calls.push_back({instructions, prompt, temperature});
    std::optional<std::string> answer = otherwise;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (!answer) throw std::runtime_error("model failed");
    co_return *answer;
  }
};

}  // namespace welm::test
