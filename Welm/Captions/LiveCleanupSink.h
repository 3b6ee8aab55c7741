#pragma once
// What the live caption controller tells live cleanup: the recording situation, session starts
// and every final caption line. Main thread only. The live cleanup controller implements it;
// `UnavailableLiveCleanupSink` stands in while there is none (it drops lines, never active).
#include <optional>
#include <string>

#include "KVZCore/Captions/CaptionSpeaker.h"

namespace welm {

class LiveCleanupSink {
 public:
  virtual ~LiveCleanupSink() = default;

  // The three flags the caption controller writes directly.
  virtual void setRecording(bool isRecording) = 0;
  virtual void setCaptionsEnabled(bool enabled) = 0;
  virtual void setPanelOpen(bool open) = 0;

  // Starts a session if none runs.
  virtual void startSession(const std::string& locale) = 0;
  // The panel was opened during a recording: start the session or the timer as needed.
  virtual void resume(const std::string& locale) = 0;
  // One finished caption line; `startSec` is the seconds since the recording started, if known.
  virtual void add(kvz::CaptionSpeaker speaker, const std::string& text, std::optional<double> startSec) = 0;
  // The panel was hidden: stop the periodic timer (the runner stays).
  virtual void stopTimer() = 0;
  // A new recording is about to start: forget the previous session.
  virtual void reset() = 0;
  // The recording ended: send the final chunk.
  virtual void recordingStopped() = 0;
};

class UnavailableLiveCleanupSink final : public LiveCleanupSink {
 public:
  void setRecording(bool) override {}
  void setCaptionsEnabled(bool) override {}
  void setPanelOpen(bool) override {}
  void startSession(const std::string&) override {}
  void resume(const std::string&) override {}
  void add(kvz::CaptionSpeaker, const std::string&, std::optional<double>) override {}
  void stopTimer() override {}
  void reset() override {}
  void recordingStopped() override {}
};

}  // namespace welm
