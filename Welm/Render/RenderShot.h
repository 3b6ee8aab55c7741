#pragma once
// One picture of the render mode: a view built fresh from its fixture for each appearance.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace welm::RenderUICLI {

struct Shot {
  std::string name;   // in the file name and the sheet label
  std::string group;  // the contact sheets' section: "메뉴", "준비", "로그인", "회의록", "회의록 전체", "자막"
  bool scrolls = false;  // scrolling content is drawn through a shown window, never offscreen
  std::function<std::unique_ptr<QWidget>()> make;
};

// Gives its shots in order; called once per appearance.
using ShotProvider = std::function<std::vector<Shot>()>;

}  // namespace welm::RenderUICLI
