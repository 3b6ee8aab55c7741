#pragma once
// Our updater ("welm-updater"): reads the feed, then downloads, verifies, unpacks and swaps in a
// newer build of the installed prefix and starts it. Blocking: callers run it on a worker thread.
// Every step takes a stop token: a stop request ends it soon (within a second) with an
// UpdateError of kind cancelled, the prefix as it was and nothing left beside it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "KVZCore/Update/UpdateItem.h"
#include "Update/StagedUpdate.h"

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
    // Starts the new program and waits until it runs; false when it cannot start or the stop
    // came first (the program is then ended). By default the hand-over start of Relaunch.h.
    std::function<bool(const std::filesystem::path&, std::stop_token)> launch;
  };

  explicit Updater(Options options);

  // Throws UpdateError when the updater cannot work at all (no usable key); clears a killed
  // run's leftovers unless another process is updating this prefix.
  void start();

  // The newest offered build above ours, or none. Throws UpdateError.
  std::optional<kvz::UpdateItem> check(std::stop_token stop = {});

  // Throws UpdateError unless this copy may be replaced; nothing is downloaded before it passes.
  void requireUpdatable() const;

  // Downloads, verifies and unpacks `item` beside the prefix, under the staging lock; the prefix
  // is not touched. Throws UpdateError (also when another process holds the lock) with nothing
  // left beside the prefix.
  std::unique_ptr<StagedUpdate> prepare(const kvz::UpdateItem& item, UpdateEvents& events, std::stop_token stop = {});

  // Swaps the staged tree in and starts it. Throws UpdateError with the prefix as it was. Either
  // way, letting `staged` go afterwards clears what is left beside the prefix.
  void commit(StagedUpdate& staged, UpdateEvents& events, std::stop_token stop = {});

  // prepare, then commit. True when the new program started.
  bool install(const kvz::UpdateItem& item, UpdateEvents& events, std::stop_token stop = {});

  // The archive address, resolved against the feed.
  std::string archiveUrl(const kvz::UpdateItem& item) const;

 private:
  void fault(std::string_view step) const;

  Options options_;
};

}  // namespace welm
