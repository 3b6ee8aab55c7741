#pragma once
// Rules of the 8-character code the phone application shows for linking another device: which
// characters exist, how typed text is normalised, validated and displayed, and how the code field
// reformats its text and caret while the user types. Every count, prefix and caret position is in
// user-perceived characters (extended grapheme clusters). Texts are UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace kvz {

class PairingCodeInput {
 public:
  // Capital letters without I and O, then the digits 2 to 9.
  static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  static constexpr int length = 8;
  static constexpr std::string_view separator = "-";

  // What is wrong with a typed code.
  class Problem {
   public:
    enum class Kind { tooShort, tooLong, badCharacter, empty };

    static Problem tooShort(int have) { return Problem(Kind::tooShort, have, {}); }
    static Problem tooLong(int have) { return Problem(Kind::tooLong, have, {}); }
    static Problem badCharacter(std::string character) { return Problem(Kind::badCharacter, 0, std::move(character)); }
    static Problem empty() { return Problem(Kind::empty, 0, {}); }

    Kind kind() const { return kind_; }
    int have() const { return have_; }                           // tooShort, tooLong
    const std::string& character() const { return character_; }  // badCharacter

    // The Korean text shown under the sign-in form.
    std::string message() const;

    // Same case and equal payload; characters compare by canonical equivalence.
    bool operator==(const Problem& other) const;

   private:
    Problem(Kind kind, int have, std::string character) : kind_(kind), have_(have), character_(std::move(character)) {}
    Kind kind_;
    int have_;
    std::string character_;
  };

  // Text and caret of the code field.
  struct Entry {
    std::string text;
    int caret = 0;

    // Clamps the caret into 0 ... the text's character count.
    Entry(std::string shown, int insertion);
    // The display form of `raw`, caret at its end.
    explicit Entry(std::string_view raw);

    bool operator==(const Entry& other) const;
  };

  // Trimmed, upper-cased, without white space, "-" and "_". May still hold characters outside
  // the alphabet and is never shortened.
  static std::string normalize(std::string_view text);
  // None for a valid code. A bad character is reported before a wrong length.
  static std::optional<Problem> validate(std::string_view text);
  static bool isValid(std::string_view text) { return !validate(text).has_value(); }
  // The first 8 alphabet characters of the normalised text.
  static std::string canonical(std::string_view text);
  // The canonical form with a dash after the fourth character once there are five or more.
  static std::string display(std::string_view text);
  // Only every "-" removed; no trimming, no upper-casing.
  static std::string stripDashes(std::string_view text);
  // Exactly 8 characters once the dashes are removed.
  static bool isComplete(std::string_view text);

  // The code field after the user changed its text from `previous` to `typed`, with `caret` the
  // insertion point in `typed`.
  static Entry edit(std::string_view previous, std::string_view typed, int caret);
};

}  // namespace kvz
