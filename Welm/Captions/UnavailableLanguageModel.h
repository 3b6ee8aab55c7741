#pragma once
// The language model of this platform: there is none, so chunks meant for the device stay raw.
#include <stdexcept>

#include "Captions/LanguageModel.h"

namespace welm {

class UnavailableLanguageModel final : public LanguageModel {
 public:
  bool isAvailable() const override { return false; }
  QCoro::Task<std::string> respond(std::string, std::string, double) override {
    throw std::runtime_error("no on-device language model");
    co_return std::string();
  }
};

}  // namespace welm
