#pragma once
// How the live caption controller shows and hides its floating panel. The controller makes its
// presenter on the first show; without a factory (the command-line modes) there is no panel.
// Main thread only.
namespace welm {

class LiveCaptionController;

class CaptionPanelPresenter {
 public:
  virtual ~CaptionPanelPresenter() = default;

  // Makes the panel on the first call; brings it to the front on every call, without taking the
  // focus.
  virtual void show(LiveCaptionController& captions) = 0;
  // Hides the panel; it is kept for the next show.
  virtual void hide() = 0;
  // Above every other window while a recording runs; at normal stacking otherwise, so a note
  // window opened after the recording comes over it. Kept for the next show.
  virtual void setAboveOthers(bool above) { (void)above; }
};

}  // namespace welm
