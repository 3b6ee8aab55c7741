/*
 * Builds a captions tab for rendering without a live controller. The constructor turns its three
 * arguments into a snapshot and applies it once to the body, so nothing redraws it later. The
 * snapshot builder is static and touches no widget, so it can be used alone.
 */
#include "Settings/CaptionSettingsPreview.h"

#include <QVBoxLayout>

#include "Settings/CaptionSettingsBody.h"

namespace welm {

CaptionSettingsPreview::CaptionSettingsPreview(std::vector<std::string> supported, std::string selected,
                                               bool needsDownload, QWidget* parent)
    : QWidget(parent), body_(new CaptionSettingsBody()) {
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout reparents the body to this widget, which then deletes it.
  layout->addWidget(body_);
  body_->apply(snapshot(std::move(supported), std::move(selected), needsDownload));
}

CaptionSettingsSnapshot CaptionSettingsPreview::snapshot(std::vector<std::string> supported, std::string selected,
                                                         bool needsDownload) {
  CaptionSettingsSnapshot s;
  s.enabled = true;
  s.localeIdentifier = std::move(selected);
  s.supported = std::move(supported);
  s.needsDownload = needsDownload;
  // Callable no-ops rather than unset functions, since calling an empty std::function throws.
  s.onEnabled = [](bool) {};
  s.onLocale = [](std::string) {};
  s.onDownload = [] {};
  return s;
}

}  // namespace welm
