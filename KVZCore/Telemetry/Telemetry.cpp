#include "KVZCore/Telemetry/Telemetry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <memory>

#include <openssl/evp.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include "KVZCore/Text/CharacterClass.h"
#include "KVZCore/Text/Text.h"
#include "KVZCore/Text/UriReference.h"

namespace kvz {

namespace {

constexpr std::array<std::string_view, 10> kExpectedErrorCodes{
    "quota_exceeded",        "unauthorized",  "forbidden",          "not_found",
    "recording_in_progress", "invalid_state", "recording_too_long", "rate_limited",
    "payment_required",      "workspace_past_due"};

constexpr std::array<std::string_view, 3> kUnreportedClientCodes{"cancelled", "no_response", "offline"};

// The characters as the user perceives them (extended grapheme clusters), as views into `text`.
std::vector<std::string_view> graphemeClusters(std::string_view text) {
  std::vector<std::string_view> clusters;
  if (text.empty()) return clusters;
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-8 UText indexes by byte offset, so the boundaries cut `text` directly.
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status)) breaks->setText(utext.get(), status);
  if (U_FAILURE(status)) {
    // Without break data every byte counts as a character, which only makes the filters stricter.
    for (std::size_t i = 0; i < text.size(); ++i) clusters.push_back(text.substr(i, 1));
    return clusters;
  }
  int32_t start = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
    clusters.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  return clusters;
}

// The single code point of a one-code-point cluster, or -1.
UChar32 soleCodePoint(std::string_view cluster) {
  int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(cluster.data(), offset, static_cast<int32_t>(cluster.size()), c);
  return static_cast<std::size_t>(offset) == cluster.size() ? c : -1;
}

bool isHexDigit(UChar32 c) {
  const auto in = [c](UChar32 low, UChar32 high) { return c >= low && c <= high; };
  return in('0', '9') || in('a', 'f') || in('A', 'F') ||
         in(0xFF10, 0xFF19) || in(0xFF21, 0xFF26) || in(0xFF41, 0xFF46);  // full-width forms
}

// A letter or number of any script; a cluster is judged by its first code point, so a letter
// with combining marks is still a letter.
bool isLetterOrNumber(std::string_view cluster) {
  if (text::isLetter(cluster)) return true;
  int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(cluster.data(), offset, static_cast<int32_t>(cluster.size()), c);
  return c >= 0 && (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string replaceIdentifierSegments(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    const std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    out += Telemetry::looksLikeIdentifier(piece) ? std::string_view("{id}") : piece;
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace

const std::set<std::string, std::less<>>& Telemetry::expectedErrorCodes() {
  static const std::set<std::string, std::less<>> codes(kExpectedErrorCodes.begin(), kExpectedErrorCodes.end());
  return codes;
}

bool Telemetry::isAllowedProperty(std::string_view key, std::string_view value) {
  if (std::find(Prop::all.begin(), Prop::all.end(), key) == Prop::all.end()) return false;
  if (value.find('\n') != std::string_view::npos) return false;
  return text::graphemeCount(value) <= kMaxPropertyValueLength;
}

bool Telemetry::isReportableErrorCode(std::string_view code) {
  if (expectedErrorCodes().contains(code)) return false;
  return std::find(kUnreportedClientCodes.begin(), kUnreportedClientCodes.end(), code) ==
         kUnreportedClientCodes.end();
}

std::string Telemetry::anonymousID(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 8) {
    // libcrypto cannot compute SHA-256 only when it is broken; there is no sound id to give then.
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned int i = 0; i < 8; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0x0F];
  }
  return id;
}

bool Telemetry::looksLikeIdentifier(std::string_view segment) {
  const std::vector<std::string_view> clusters = graphemeClusters(segment);
  if (clusters.empty()) return false;
  if (clusters.size() == 36 && std::count(clusters.begin(), clusters.end(), "-") == 4) return true;
  if (clusters.size() >= 16 &&
      std::all_of(clusters.begin(), clusters.end(), [](auto c) { return isHexDigit(soleCodePoint(c)); })) {
    return true;
  }
  return clusters.size() >= 20 && std::all_of(clusters.begin(), clusters.end(), [](std::string_view c) {
           return c == "_" || c == "-" || isLetterOrNumber(c);
         });
}

std::string Telemetry::scrubbedURL(std::string_view url) {
  const std::string_view base = url.substr(0, url.find('?'));
  const std::optional<UriReference> uri = UriReference::parse(base);
  if (!uri) return std::string(base);
  // Decoding can only fail on a bad escape, which the parser has already refused.
  const std::string path = UriReference::percentDecoded(uri->path).value_or(uri->path);
  const std::string scrubbedPath = replaceIdentifierSegments(path);
  if (uri->authority && !uri->authority->host.empty()) {
    std::string out;
    if (uri->scheme) out += *uri->scheme + "://";
    out += UriReference::percentDecoded(uri->authority->host).value_or(uri->authority->host);
    return out + scrubbedPath;
  }
  if (path.empty()) return replaceIdentifierSegments(base);
  return scrubbedPath;
}

std::string_view Telemetry::environmentLabel(bool development) {
  return development ? "development" : "production";
}

}  // namespace kvz
