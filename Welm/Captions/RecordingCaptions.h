#pragma once
// What the recorder hub calls on live captions. Main thread, except the sample callbacks, which
// the capture engine calls on its audio threads; they hold the lane table only, never the hub.
// `UnavailableRecordingCaptions` stands in where captions cannot run: every call does nothing.
#include <cstdint>
#include <functional>

namespace welm {

class RecordingCaptions {
 public:
  using SampleCallback = std::function<void(const float* samples, std::int64_t count)>;

  virtual ~RecordingCaptions() = default;

  // Computed once: the speech library and its model are present.
  virtual bool supported() const = 0;
  // At launch.
  virtual void refreshLocales() = 0;
  // Before the capture engine starts (resets live cleanup).
  virtual void recordingWillStart() = 0;
  // After the capture engine has started.
  virtual void recordingStarted() = 0;
  // After the capture engine has stopped.
  virtual void recordingStopped() = 0;
  // The floating caption panel, as the menu's caption item shows and hides it; where captions
  // cannot run there is none.
  virtual bool panelVisible() const { return false; }
  virtual void showPanel(bool /*isRecording*/) {}
  virtual void hidePanel() {}
  // The capture engine's microphone and system-audio callbacks: 48 kHz float mono.
  virtual SampleCallback micSamples() = 0;
  virtual SampleCallback systemSamples() = 0;
};

class UnavailableRecordingCaptions final : public RecordingCaptions {
 public:
  bool supported() const override { return false; }
  void refreshLocales() override {}
  void recordingWillStart() override {}
  void recordingStarted() override {}
  void recordingStopped() override {}
  SampleCallback micSamples() override { return [](const float*, std::int64_t) {}; }
  SampleCallback systemSamples() override { return [](const float*, std::int64_t) {}; }
};

}  // namespace welm
