#pragma once
// The captions tab drawn from fixed values, for the render mode: captions on, the given languages
// and choice, no download running, no failure and actions that do nothing; framed 500 x 380 like
// the settings window.
#include <QWidget>

#include <string>
#include <vector>

#include "Settings/CaptionSettingsSnapshot.h"

namespace welm {

class CaptionSettingsBody;

class CaptionSettingsPreview : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 500;
  static constexpr int kHeight = 380;

  CaptionSettingsPreview(std::vector<std::string> supported, std::string selected, bool needsDownload,
                         QWidget* parent = nullptr);

  static CaptionSettingsSnapshot snapshot(std::vector<std::string> supported, std::string selected,
                                          bool needsDownload);

  CaptionSettingsBody* body() const { return body_; }

 private:
  CaptionSettingsBody* body_;
};

}  // namespace welm
