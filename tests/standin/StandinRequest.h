#pragma once
// One request as the stand-in backend received it.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace welm::standin {

struct StandinRequest {
  std::string method;
  std::string target;  // the raw request target, exactly as sent ("/v1/notes/a%2Fb?x=1")
  std::string path;    // the target's path, percent-decoded
  std::string route;   // the matched route ("GET /v1/notes/{id}"), or empty
  std::vector<std::string> params;                  // placeholder values of the route, decoded
  std::multimap<std::string, std::string> query;    // decoded query items
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;  // empty for storage uploads: they are counted and hashed as they arrive, not kept
  std::uint64_t bodySize = 0;
  bool bodyStreamed = false;
  std::string bodySha256;  // hex, of a streamed body up to StandinServer::kMaxHashedBytes; else empty
  std::chrono::steady_clock::time_point arrivedAt;

  bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
  std::optional<std::string> header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
  }
};

}  // namespace welm::standin
