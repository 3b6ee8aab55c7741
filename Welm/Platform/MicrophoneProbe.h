#pragma once
// Whether there is a microphone to record: kept up to date in the background, read at once.
// Main thread.
#include <QObject>

#include <optional>

namespace welm {

class MicrophoneProbe : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The last answer; none before the first one. Never waits.
  virtual std::optional<bool> inputAvailable() const = 0;
  // Whether the sound server answered the last time it was asked; none when not known. A missing
  // server, not a setting, is then why there is no input.
  virtual std::optional<bool> soundServerReachable() const { return std::nullopt; }

 signals:
  // The answer changed.
  void changed();
};

}  // namespace welm
