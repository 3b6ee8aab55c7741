#pragma once
// What the captions settings tab shows, and what its switch, picker and button run.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace welm {

struct CaptionSettingsSnapshot {
  bool enabled = false;
  // The chosen caption locale; the picker shows no entry when `supported` lacks it.
  std::string localeIdentifier;
  // The identifiers the picker offers, in any order (the body orders them).
  std::vector<std::string> supported;
  // 0 to 1 while a model download runs.
  std::optional<double> downloadFraction;
  bool needsDownload = false;
  // Shown instead of the model state when the chosen language cannot be captioned here.
  std::optional<std::string> unsupported;
  std::optional<std::string> failure;

  std::function<void(bool on)> onEnabled;
  std::function<void(std::string identifier)> onLocale;
  std::function<void()> onDownload;
};

}  // namespace welm
