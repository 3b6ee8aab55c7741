#pragma once
// A symbol, a title with an optional detail below it, and an optional secondary button. Texts are
// plain, wrap as far as they need and are never cut off vertically.
#include <QWidget>
#include <functional>
#include <optional>

#include "Design/WelmColor.h"

namespace welm {

class WelmButton;
class WelmSymbol;
class WelmText;

class WelmStatusRow : public QWidget {
  Q_OBJECT

 public:
  struct Content {
    QString symbol;
    WelmColor symbolTint = WelmColor::inkSecondary();
    QString title;
    std::optional<QString> detail;
    std::optional<QString> actionLabel;
    std::function<void()> action;  // empty: none
  };

  explicit WelmStatusRow(Content content, QWidget* parent = nullptr);

  // Updates the row in place: no child is created or removed.
  void setContent(Content content);
  const Content& content() const { return content_; }

  WelmText* titleText() const { return title_; }
  WelmText* detailText() const { return detail_; }
  // Shown only when both an action label and an action are present.
  WelmButton* actionButton() const { return button_; }

 private:
  Content content_;
  WelmSymbol* symbol_;
  WelmText* title_;
  WelmText* detail_;
  WelmButton* button_;
};

}  // namespace welm
