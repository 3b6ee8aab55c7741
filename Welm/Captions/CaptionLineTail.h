#pragma once
// The part of a caption line the panel shows: the whole text when it wraps to at most `maxRows`
// rows at `width` pixels, else "…" and its newest words that fit in those rows. A recognizer's
// utterance of ten seconds or more wraps to many rows; what was just said matters most.
#include <QFont>
#include <QString>

namespace welm {

QString captionLineTail(const QString& text, const QFont& font, int width, int maxRows);

}  // namespace welm
