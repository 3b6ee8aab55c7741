#pragma once
// One row of the note list and of the note search. Never compared.
#include <optional>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct NoteSummary {
  std::string id;
  std::string title;
  std::optional<double> createdAt;  // seconds since 1970
  std::optional<double> updatedAt;
  std::optional<std::string> workspaceId;
  std::optional<std::string> visibility;  // the server's visibility word
  std::optional<bool> mine;               // whether the signed-in user owns the note

  const std::string& identity() const { return id; }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("id", &NoteSummary::id),
                      wire::field("title", &NoteSummary::title),
                      wire::field("createdAt", &NoteSummary::createdAt),
                      wire::field("updatedAt", &NoteSummary::updatedAt),
                      wire::field("workspaceId", &NoteSummary::workspaceId),
                      wire::field("visibility", &NoteSummary::visibility),
                      wire::field("mine", &NoteSummary::mine)};
  }
};

}  // namespace kvz
