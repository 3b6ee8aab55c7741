/*
 * Describes the response's JSON shape by pairing each key with a member in wireFields. The nested
 * structs carry their own field lists, so the outer list names only its direct members.
 */
#pragma once
// The cleaned-up result of one chunk: paragraphs in reading order and the running summary.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct LiveCleanupResponse {
  struct Paragraph {
    // Kept as plain text so that an unknown code can be held here; LiveCleanupWire::paragraphs
    // later drops that paragraph alone.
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

  // The keys are separate strings, so renaming a member leaves its key unchanged, and a new member
  // needs its own entry here.
  static constexpr auto wireFields() {
    return std::tuple{wire::field("paragraphs", &LiveCleanupResponse::paragraphs),
                      wire::field("summary", &LiveCleanupResponse::summary),
                      wire::field("model", &LiveCleanupResponse::model),
                      wire::field("usage", &LiveCleanupResponse::usage)};
  }
};

}  // namespace kvz
