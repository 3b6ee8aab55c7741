#pragma once
// The status item's images: the mark as a template mask, else the "waveform" symbol, else an empty
// square; while recording the same shape solid red.
#include <QString>

#include "Design/MenuBarImage.h"

namespace welm {

inline const QString kMenuBarMarkResource = QStringLiteral(":/welm/design/MenuBarMark.svg");

// A new image each call, described "웰름(Welm)".
MenuBarImage menuBarBaseImage(const QString& markResource = kMenuBarMarkResource);
// Idle: the base image as a template. Recording: the base shape filled #FF3B30 (source-atop), not a
// template, described "녹음 중".
MenuBarImage menuBarIcon(bool isRecording, const QString& markResource = kMenuBarMarkResource);

}  // namespace welm
