#pragma once
// The updater's two downloads, blocking (worker thread only). Only https or loopback http is
// contacted, redirects are not followed, and anything but status 200 is an error. A stop request
// ends either at once (UpdateError of kind cancelled), whatever the network does.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace welm::update_http {

// The body, at most `maxBytes`; 30 s for the whole exchange.
std::string fetch(const std::string& url, std::size_t maxBytes, std::stop_token stop = {});

// Streams the body into `file` (created, truncated). Fails as soon as more than `expected` bytes
// arrive, and at the end unless exactly `expected` came. Gives up after 30 s without progress.
// `onLength` gets the announced length (0 when none), `onData` each chunk's size.
void download(const std::string& url, const std::filesystem::path& file, std::uint64_t expected,
              const std::function<void(std::uint64_t)>& onLength,
              const std::function<void(std::uint64_t)>& onData, std::stop_token stop = {});

// Whether the updater may contact `url`: absolute https with a host, or http on loopback.
bool isAllowedUrl(const std::string& url);

}  // namespace welm::update_http
