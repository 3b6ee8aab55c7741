#pragma once
// Sets (or unsets) environment variables for one scope and restores the old values afterwards.
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>

namespace welm::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char* name, std::optional<QByteArray> value) { set(name, std::move(value)); }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Unset when `value` is none.
  void set(const char* name, std::optional<QByteArray> value) {
    std::optional<QByteArray> old;
    if (qEnvironmentVariableIsSet(name)) old = qgetenv(name);
    saved_.emplace_back(name, std::move(old));
    apply(name, value);
  }

 private:
  static void apply(const QByteArray& name, const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name.constData(), *value);
    } else {
      qunsetenv(name.constData());
    }
  }
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

}  // namespace welm::test
