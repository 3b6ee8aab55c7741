#pragma once
// Our updater ("welm-updater"): reads the feed, then downloads, verifies, unpacks and swaps in a
// newer build of the installed prefix and starts it. Blocking: callers run it on a worker thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Update/UpdateItem.h"

namespace welm {

// Steps of one installation as they happen (on the updater's thread).
class UpdateEvents {
 public:
  virtual ~UpdateEvents() = default;
  virtual void downloading() {}
  virtual void expectedLength(std::uint64_t) {}
  virtual void received(std::uint64_t) {}
  virtual void downloaded(std::uint64_t /*received*/, std::uint64_t /*expected*/) {}
  virtual void signatureVerified() {}
  virtual void extracted() {}
  virtual void installing() {}
};

class Updater {
 public:
  static constexpr const char* kName = "welm-updater";
  static constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
  static constexpr std::uint64_t kMaxUnpackedBytes = 1024ull * 1024 * 1024;
  // The largest archive a feed may announce; a larger one is refused before downloading.
  static constexpr std::uint64_t kMaxArchiveBytes = 512ull * 1024 * 1024;

  struct Options {
    std::string feedUrl;
    std::string publicKey;       // base64 raw Ed25519
    std::string currentVersion;  // build number, else project version
    std::filesystem::path prefix;
    std::filesystem::path dpkgInfoDir = "/var/lib/dpkg/info";
    bool atomicSwapAllowed = true;
    // Tests: runs at "downloaded", "extracted", "swapped"; throwing there aborts the run.
    std::function<void(std::string_view)> faultPoint;
    // Starts the new program and waits until it runs; false when it cannot start. By default
    // the hand-over start of Relaunch.h.
    std::function<bool(const std::filesystem::path&)> launch;
  };

  explicit Updater(Options options);

  // Throws UpdateError when the updater cannot work at all (no usable key); clears a killed
  // run's leftovers.
  void start();

  // The newest offered build above ours, or none. Throws UpdateError.
  std::optional<kvz::UpdateItem> check();

  // Throws UpdateError unless this copy may be replaced; nothing is downloaded before it passes.
  void requireUpdatable() const;

  // Downloads, verifies, unpacks, swaps and starts `item`. True when the new program started.
  // Throws UpdateError with the prefix as it was and nothing left beside it.
  bool install(const kvz::UpdateItem& item, UpdateEvents& events);

  // The archive address, resolved against the feed.
  std::string archiveUrl(const kvz::UpdateItem& item) const;

 private:
  void fault(std::string_view step) const;

  Options options_;
};

}  // namespace welm
