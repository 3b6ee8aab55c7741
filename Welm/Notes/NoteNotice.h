#pragma once
// The short notice over a note ("복사했어요"): a capsule that fades in and out by opacity, at once
// while motion is reduced.
#include <optional>
#include <string>

#include <QPointer>
#include <QPropertyAnimation>

#include "Notes/NoteLabel.h"

class QGraphicsOpacityEffect;

namespace welm {

class NoteNotice : public NoteLabel {
  Q_OBJECT

 public:
  explicit NoteNotice(QWidget* parent = nullptr);

  // Shows the text, or fades out for none.
  void present(const std::optional<std::string>& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void fadeTo(double opacity);

  QGraphicsOpacityEffect* effect_;
  QPointer<QPropertyAnimation> animation_;
  bool shown_ = false;
};

}  // namespace welm
