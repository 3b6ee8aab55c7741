#pragma once
// The errors of the caption speech side, with the Korean text the user sees.
#include <stdexcept>
#include <utility>
#include <string>

namespace welm {

class CaptionError : public std::runtime_error {
 public:
  enum class Kind { localeUnsupported, noFormat, engineFailed, downloadFailed };

  static CaptionError localeUnsupported(const std::string& identifier);
  static CaptionError noFormat();
  // A library failure: the user sees the general failure text, `detail` goes to the log.
  static CaptionError engineFailed(const std::string& detail);
  static CaptionError downloadFailed(const std::string& detail);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // The user-facing text (what() returns the same).
  std::string localizedDescription() const { return what(); }

 private:
  CaptionError(Kind kind, const std::string& text, std::string detail)
      : std::runtime_error(text), kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

}  // namespace welm
