#pragma once
// A language model on this computer. Main thread; answers are awaited, never waited for.
#include <string>

#include <QCoroTask>

namespace welm {

class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  // Whether the model can answer now; read each time.
  virtual bool isAvailable() const = 0;
  // One answer to `prompt` from a fresh session that holds only `instructions` and no tools.
  // Throws when the model fails.
  virtual QCoro::Task<std::string> respond(std::string instructions, std::string prompt, double temperature) = 0;
};

}  // namespace welm
