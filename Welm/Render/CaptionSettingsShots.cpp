/*
 * Describes each picture as a name, a group and a function that makes the preview widget when
 * called, so building the list creates no widget. captionShots() puts these two into its own list
 * in the order given here.
 */
#include "Render/CaptionSettingsShots.h"

#include "Settings/CaptionSettingsPreview.h"
#include "KVZCore/Captions/CaptionLocale.h"

namespace welm {

namespace {

RenderUICLI::Shot settingsShot(const char* name, std::vector<std::string> supported, std::string selected,
                               bool needsDownload) {
  // Captured by value: the function runs after settingsShot() has returned and its parameters are
  // gone.
  return {name, "자막", false, [supported, selected, needsDownload] {
            return std::make_unique<CaptionSettingsPreview>(supported, selected, needsDownload);
          }};
}

}  // namespace

std::vector<RenderUICLI::Shot> captionSettingsShots() {
  return {
      settingsShot("caption-06-settings-language",
                   {"ko-KR", "en-US", "ja-JP", "zh-CN", "yue-CN", "es-ES", "fr-FR", "de-DE"},
                   std::string(kvz::CaptionLocale::defaultIdentifier), false),
      settingsShot("caption-07-settings-download", {"ko-KR", "en-US", "ja-JP", "zh-CN"}, "ja-JP", true),
  };
}

}  // namespace welm
