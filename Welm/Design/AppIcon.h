#pragma once
// The application icon: the mark in its light colours.
#include <QImage>

namespace welm {

QImage appIconImage(int pixels = 512);

}  // namespace welm
