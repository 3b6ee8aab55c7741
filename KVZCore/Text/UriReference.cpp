/*
 * Splits a URI reference into its parts and refuses it when a part breaks its grammar. parse cuts
 * the fragment and then the query off the end, takes the scheme and authority from the front, and
 * what remains is the path. The parts keep their percent escapes; decoding is a separate step, so
 * an escaped delimiter cannot shift the split.
 */
#include "KVZCore/Text/UriReference.h"

#include <algorithm>

namespace kvz {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnreserved(char c) {
  // Bytes of non-ASCII characters count as unreserved (IRI ucschar).
  return isAsciiAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is either one of `extra`, unreserved, a sub-delimiter, or a valid percent escape.
bool consistsOf(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%41" passes with i + 2 = 2 and size 3, while "%4"
      // fails.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isScheme(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return isAsciiAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool isIpLiteral(std::string_view inner) {
  // IPv6 and IPvFuture forms; the address itself is not checked further.
  return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
    // The ASCII test is needed because isUnreserved accepts every byte from 0x80 up.
    return static_cast<unsigned char>(c) < 0x80 && (isUnreserved(c) || isSubDelim(c) || c == ':');
  });
}

std::optional<UriReference::Authority> parseAuthority(std::string_view text) {
  UriReference::Authority authority;
  // The first "@" ends the user info. A second one falls into the host or port, where it is not
  // allowed, so "a@b@c" is refused.
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    const std::string_view userInfo = text.substr(0, at);
    if (!consistsOf(userInfo, ":")) return std::nullopt;
    authority.userInfo = std::string(userInfo);
    text.remove_prefix(at + 1);
  }
  std::string_view host = text;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || !isIpLiteral(text.substr(1, close - 1))) return std::nullopt;
    host = text.substr(0, close + 1);
    rest = text.substr(close + 1);
  } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    // The rest keeps its ":" so that plain and bracketed hosts share the port check below;
    // "[::1]x" fails there because its rest starts with "x".
    rest = text.substr(colon);
  }
  if (host.empty() || host.front() != '[') {
    // Bracketed hosts skip this test: they were checked as literals above, and their brackets and
    // colons would fail here.
    if (!consistsOf(host, "")) return std::nullopt;
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    const std::string_view port = rest.substr(1);
    // A bare ":" passes with an empty port, because all_of holds for an empty range.
    if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
    authority.port = std::string(port);
  }
  authority.host = std::string(host);
  return authority;
}

}  // namespace

std::optional<UriReference> UriReference::parse(std::string_view text) {
  // The split of RFC 3986 appendix B, then each part checked against its grammar.
  UriReference uri;
  // The fragment must go before the query, since a "?" after "#" belongs to the fragment: "a#b?c"
  // has the fragment "b?c" and no query.
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = text.substr(hash + 1);
    if (!consistsOf(fragment, ":@/?")) return std::nullopt;
    uri.fragment = std::string(fragment);
    text = text.substr(0, hash);
  }
  if (const auto question = text.find('?'); question != std::string_view::npos) {
    const std::string_view query = text.substr(question + 1);
    if (!consistsOf(query, ":@/?")) return std::nullopt;
    uri.query = std::string(query);
    text = text.substr(0, question);
  }
  // A ":" before the first "/" ends a scheme; a relative reference may not have one there.
  if (const auto colon = text.find(':'); colon != std::string_view::npos && colon < text.find('/')) {
    // Also reached without any "/", because find then returns npos, the largest value: "mailto:x"
    // has the scheme "mailto".
    const std::string_view scheme = text.substr(0, colon);
    if (!isScheme(scheme)) return std::nullopt;
    uri.scheme = std::string(scheme);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const auto slash = text.find('/');
    auto authority = parseAuthority(text.substr(0, slash));
    if (!authority) return std::nullopt;
    uri.authority = std::move(authority);
    text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash);
  }
  if (!consistsOf(text, ":@/")) return std::nullopt;
  uri.path = std::string(text);
  return uri;
}

std::optional<std::string> UriReference::percentDecoded(std::string_view text) {
  const auto hexValue = [](char c) {
    return isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, the "/" character. Decoding is a single pass, so "%252F"
    // becomes "%2F" and stays so. The result is raw bytes and need not be valid UTF-8.
    out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

}  // namespace kvz
