#pragma once
// A private XDG data home for one test, and small file helpers for the upload suites.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "KVZCore/Recording/FinishedRecording.h"

namespace welm::test {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every name in a folder.
inline std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) out.insert(entry.path().filename().string());
  return out;
}

// Points XDG_DATA_HOME at a fresh temporary folder for the life of the object.
class TemporaryDataHome {
 public:
  TemporaryDataHome() {
    if (const char* v = std::getenv("XDG_DATA_HOME")) saved_ = v;
    ::setenv("XDG_DATA_HOME", temp_.path().toLocal8Bit().constData(), 1);
  }
  ~TemporaryDataHome() { saved_ ? ::setenv("XDG_DATA_HOME", saved_->c_str(), 1) : ::unsetenv("XDG_DATA_HOME"); }
  TemporaryDataHome(const TemporaryDataHome&) = delete;
  TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

  fs::path path() const { return temp_.path().toStdString(); }
  fs::path uploads() const { return path() / "Welm" / "uploads"; }

 private:
  QTemporaryDir temp_;
  std::optional<std::string> saved_;
};

// A finished recording whose joined file holds `bytes`, in a folder of its own under `home`.
inline kvz::FinishedRecording recordingIn(const TemporaryDataHome& home, const std::string& id, double seconds = 90,
                                          const std::string& bytes = "audio bytes") {
  const fs::path dir = home.path() / "recordings" / id;
  fs::create_directories(dir);
  kvz::FinishedRecording r;
  r.id = id;
  r.fileURL = dir / "recording.m4a";
  writeAll(r.fileURL, bytes);
  r.duration = seconds;
  r.startedAt = kvz::Date(std::chrono::milliseconds(1714558500250));
  return r;
}

}  // namespace welm::test

