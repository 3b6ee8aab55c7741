#pragma once
// The tray's picture: the idle mark tinted with the ink of the desktop's colour-scheme preference,
// or the recording mark in its own red; either inside a thin outline in the other scheme's ink.
// The preference says nothing certain about the panel (a light panel under a dark preference is
// common, and hosts show our pixels as they are), so the outline keeps the mark visible on light
// and dark panels alike.
#include <QImage>

namespace welm {

QImage trayIconImage(bool isRecording, bool dark, int pixels = 64);

}  // namespace welm
