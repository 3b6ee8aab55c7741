#pragma once
// Marks text cleaned on this computer rather than by the server: a laptop glyph and "기기에서
// 정리", one line at its natural size, with the longer explanation as its accessible name.
#include <QWidget>

namespace welm {

class CaptionOnDeviceBadge : public QWidget {
  Q_OBJECT

 public:
  explicit CaptionOnDeviceBadge(QWidget* parent = nullptr);
};

}  // namespace welm
