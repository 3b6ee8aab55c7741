#pragma once
// Everything the caption panel draws, as one plain value: the caption lines (or the failure or
// unsupported notice), the running flag for the live dot and the cleaned section.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Captions/CaptionLine.h"
#include "KVZCore/Captions/CleanedPanelView.h"

namespace welm {

struct CaptionPanelSnapshot {
  std::vector<kvz::CaptionLine> lines;  // oldest first
  std::optional<std::string> failure;      // user-facing text; none while captions work
  bool isRunning = false;
  bool supported = true;
  std::optional<kvz::CleanedPanelView> cleaned;  // none: no cleaned section
  std::function<void()> onHide;
};

}  // namespace welm
