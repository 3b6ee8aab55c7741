#pragma once
// Points XDG_DATA_HOME at a fresh temporary folder for one test and restores it afterwards, so the
// app's data root (recordings, uploads) starts empty.
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace welm::test {

class TemporaryDataHome {
 public:
  TemporaryDataHome() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir_.path().toStdString().c_str(), 1);
  }
  ~TemporaryDataHome() { saved_ ? ::setenv("XDG_DATA_HOME", saved_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME"); }
  TemporaryDataHome(const TemporaryDataHome&) = delete;
  TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

  std::filesystem::path path() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;
  std::optional<std::string> saved_;
};

}  // namespace welm::test
