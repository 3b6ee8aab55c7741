#pragma once
// The cleaned-up result of one chunk: paragraphs in reading order and the running summary.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct MacLiveCleanupResponse {
  struct Paragraph {
    std::string speaker;  // a wire code ("me", "far")
    std::string text;
    static constexpr auto wireFields() {
      return std::tuple{wire::field("speaker", &Paragraph::speaker), wire::field("text", &Paragraph::text)};
    }
  };

  struct Usage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    static constexpr auto wireFields() {
      return std::tuple{wire::field("inputTokens", &Usage::inputTokens),
                        wire::field("outputTokens", &Usage::outputTokens)};
    }
  };

  std::vector<Paragraph> paragraphs;
  std::string summary;
  std::optional<std::string> model;
  std::optional<Usage> usage;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("paragraphs", &MacLiveCleanupResponse::paragraphs),
                      wire::field("summary", &MacLiveCleanupResponse::summary),
                      wire::field("model", &MacLiveCleanupResponse::model),
                      wire::field("usage", &MacLiveCleanupResponse::usage)};
  }
};

}  // namespace kvz
