#pragma once
// The tray's picture: the idle mark tinted with the ink of the given appearance (hosts show our
// pixels as they are), or the recording mark in its own red.
#include <QImage>

namespace welm {

QImage trayIconImage(bool isRecording, bool dark, int pixels = 64);

}  // namespace welm
