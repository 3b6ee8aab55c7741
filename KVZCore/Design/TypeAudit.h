#pragma once
// Every text style stays legible: body text at 13 points or more, small secondary text at 11.
#include <string>
#include <vector>

namespace kvz::TypeAudit {

struct Role {
  std::string place;
  double size = 0;
  bool isBody = false;

  double minimumSize() const { return isBody ? 13 : 11; }
  bool passes() const { return size >= minimumSize(); }

  friend bool operator==(const Role&, const Role&) = default;
};

const std::vector<Role>& roles();

}  // namespace kvz::TypeAudit
