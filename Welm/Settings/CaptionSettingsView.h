#pragma once
// The captions tab over the live caption controller and its settings: redrawn on their changes and
// the hub's; each appearance refreshes the locale lists, since a model may have been installed
// meanwhile. Main thread.
#include <QPointer>

#include <functional>

#include "Settings/CaptionSettingsSnapshot.h"
#include "Settings/SettingsTab.h"

namespace welm {

class CaptionSettingsBody;
class LiveCaptionController;
class RecordingCaptions;

class CaptionSettingsView : public SettingsTab {
  Q_OBJECT

 public:
  // `isRecording` reads the hub's recording flag; `hub` (may be null) redraws the tab on its changes.
  CaptionSettingsView(LiveCaptionController& captions, std::function<bool()> isRecording, QObject* hub = nullptr,
                      QWidget* parent = nullptr);

  // What builds the tab over the hub's captions: nothing when they are not the live controller.
  static std::function<SettingsTab*()> builder(RecordingCaptions& captions, std::function<bool()> isRecording,
                                               QPointer<QObject> hub);

  CaptionSettingsSnapshot snapshot();
  CaptionSettingsBody* body() const { return body_; }

  void appear() override;

 protected:
  void redraw() override;

 private:
  void setEnabled(bool on);

  LiveCaptionController& captions_;
  std::function<bool()> isRecording_;
  CaptionSettingsBody* body_;
};

}  // namespace welm
