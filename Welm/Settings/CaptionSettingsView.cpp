/*
 * Connects the captions form to the live controller and the stored caption settings. Each redraw
 * takes a fresh snapshot of both and applies it to the body, and the snapshot's handlers carry the
 * user's actions back. The view keeps no copy of the state, so what it shows is as current as the
 * last redraw.
 */
#include "Settings/CaptionSettingsView.h"

#include "Captions/CaptionError.h"
#include "Settings/CaptionSettingsBody.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/RecordingCaptions.h"
#include "KVZCore/Captions/CaptionCopy.h"

namespace welm {

CaptionSettingsView::CaptionSettingsView(LiveCaptionController& captions, std::function<bool()> isRecording,
                                         QObject* hub, QWidget* parent)
    : SettingsTab(QString::fromUtf8(kvz::CaptionCopy::settingsTab.data(),
                                    static_cast<qsizetype>(kvz::CaptionCopy::settingsTab.size())),
                  QStringLiteral("captions.bubble"), parent),
      captions_(captions),
      isRecording_(std::move(isRecording)),
      body_(new CaptionSettingsBody()) {
  setForm(body_);
  // The controller's changed() carries its settings' changes too.
  follow(&captions_);
  follow(hub);
  redraw();
}

// The returned function copies isRecording on each call, so it can build more than one tab. It
// holds the controller by plain pointer, so the controller must outlive it; a hub destroyed in
// between reads as null.
std::function<SettingsTab*()> CaptionSettingsView::builder(RecordingCaptions& captions,
                                                           std::function<bool()> isRecording, QPointer<QObject> hub) {
  auto* live = dynamic_cast<LiveCaptionController*>(&captions);
  if (!live) return {};
  return [live, isRecording = std::move(isRecording), hub] { return new CaptionSettingsView(*live, isRecording, hub); };
}

CaptionSettingsSnapshot CaptionSettingsView::snapshot() {
  CaptionSettings& settings = captions_.settings();
  CaptionSettingsSnapshot s;
  s.enabled = settings.enabled();
  s.localeIdentifier = settings.localeIdentifier();
  s.supported = captions_.supportedLocales();
  // Before the lists are known the picker offers the chosen language alone.
  if (s.supported.empty()) s.supported = {settings.localeIdentifier()};
  s.downloadFraction = captions_.downloadFraction();
  s.needsDownload = captions_.needsDownload();
  if (captions_.localeUnsupported()) {
    // The optional stays unset for a supported language, which leaves the body to show the model
    // state.
    s.unsupported = CaptionError::localeUnsupported(settings.localeIdentifier()).localizedDescription();
  }
  s.failure = captions_.failure();
  // This handler needs the view alive; the other two capture only the settings or the controller.
  s.onEnabled = [this](bool on) { setEnabled(on); };
  CaptionSettings* stored = &settings;
  // Stored at once; the running captions keep their language until their next start.
  s.onLocale = [stored](std::string identifier) { stored->setLocaleIdentifier(identifier); };
  LiveCaptionController* captions = &captions_;
  s.onDownload = [captions] { captions->downloadModel(); };
  return s;
}

// Stores the choice first, then acts on it: off stops the captions at once, on starts them only
// during a recording. With no recording, or an empty isRecording_, switching on changes just the
// stored value.
void CaptionSettingsView::setEnabled(bool on) {
  captions_.settings().setEnabled(on);
  if (!on) {
    captions_.stop();
  } else if (isRecording_ && isRecording_()) {
    captions_.start();
  }
}

void CaptionSettingsView::appear() { captions_.refreshLocales(); }

void CaptionSettingsView::redraw() { body_->apply(snapshot()); }

}  // namespace welm
