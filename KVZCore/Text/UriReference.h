#pragma once
// A URI reference (RFC 3986) split into its parts. Parsing is strict about the RFC's grammar, but,
// as in IRIs (RFC 3987), characters beyond ASCII are taken wherever unreserved characters are, so
// text in any script parses.
#include <optional>
#include <string>
#include <string_view>

namespace kvz {

struct UriReference {
  struct Authority {
    std::optional<std::string> userInfo;
    std::string host;                 // as written; an IP literal keeps its brackets
    std::optional<std::string> port;  // digits only, possibly empty
  };

  std::optional<std::string> scheme;
  std::optional<Authority> authority;
  std::string path;  // as written, percent escapes kept
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Nothing when `text` is no URI reference.
  static std::optional<UriReference> parse(std::string_view text);

  // Decodes percent escapes; nothing when an escape is not "%" and two hexadecimal digits.
  static std::optional<std::string> percentDecoded(std::string_view text);
};

}  // namespace kvz
