#pragma once
// An edit of a text field that holds at most `limit` user-perceived characters (extended grapheme
// clusters): what the field keeps and where its caret goes. Like a field's own length limit, the
// edit keeps the text around the change and as much of what was typed or pasted as fits, but it
// counts characters, so an emoji, a family joined by zero-width joiners or a letter with its
// combining marks is kept whole or left out whole. An edit that does not add characters is kept
// as it is, also when the text was longer than the limit before.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvz::text {

struct CappedEdit {
  std::string text;
  // Byte offset into `text`: just after what was kept of the insertion.
  std::size_t caret = 0;
  // Some of the insertion was left out.
  bool cut = false;

  // `before` is the field's text before the edit, `edited` its text after it (UTF-8).
  static CappedEdit apply(std::string_view before, std::string_view edited, std::size_t limit);
};

}  // namespace kvz::text
