#pragma once
// One line of a summary section: a bullet point without its marker, or a plain line.
#include <string>
#include <variant>

namespace kvz {

struct SummaryLine {
  struct Bullet {
    std::string text;
    friend bool operator==(const Bullet&, const Bullet&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };

  std::variant<Bullet, Text> value;

  friend bool operator==(const SummaryLine&, const SummaryLine&) = default;
};

}  // namespace kvz
