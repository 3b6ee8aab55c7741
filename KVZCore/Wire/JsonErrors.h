#pragma once
// Errors of the core's strict JSON codec. Each names the key path that failed
// ("actionItems[1].orderIndex"), so callers can log which value was wrong.
#include <stdexcept>
#include <string>

namespace kvz {

class JsonDecodeError : public std::runtime_error {
 public:
  JsonDecodeError(std::string keyPath, const std::string& reason)
      : std::runtime_error(keyPath.empty() ? reason : keyPath + ": " + reason),
        keyPath_(std::move(keyPath)) {}
  const std::string& keyPath() const { return keyPath_; }

 private:
  std::string keyPath_;
};

class JsonEncodeError : public std::runtime_error {
 public:
  JsonEncodeError(std::string keyPath, const std::string& reason)
      : std::runtime_error(keyPath.empty() ? reason : keyPath + ": " + reason),
        keyPath_(std::move(keyPath)) {}
  const std::string& keyPath() const { return keyPath_; }

 private:
  std::string keyPath_;
};

}  // namespace kvz
