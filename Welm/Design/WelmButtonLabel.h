#pragma once
// What a design-system button shows: a title, optionally after a symbol.
#include <QString>

namespace welm {

struct WelmButtonLabel {
  QString title;
  QString symbol;           // empty: no symbol
  double symbolSize = 12;   // points
  double spacing = 6;       // between symbol and title

  friend bool operator==(const WelmButtonLabel&, const WelmButtonLabel&) = default;
};

}  // namespace welm
