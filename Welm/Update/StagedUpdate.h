#pragma once
// An update downloaded, verified and unpacked beside the prefix, waiting to be put in place. It
// holds the staging lock; when it goes, everything beside the prefix goes too (the unused staged
// tree, or the old tree after the swap) and then the lock. Its destruction removes a tree: let it
// go on a worker thread, never on the UI thread.
#include <filesystem>
#include <memory>
#include <string>

#include "Update/StagingLock.h"

namespace welm {

class StagedUpdate {
 public:
  StagedUpdate(std::unique_ptr<StagingLock> lock, std::filesystem::path prefix, std::string version);
  ~StagedUpdate();
  StagedUpdate(const StagedUpdate&) = delete;
  StagedUpdate& operator=(const StagedUpdate&) = delete;

  const std::filesystem::path& prefix() const { return prefix_; }
  // The version the staged tree names (the one the feed offered).
  const std::string& version() const { return version_; }
  // Set once the staged tree was put in place; it cannot be put in place twice.
  bool committed = false;

 private:
  std::unique_ptr<StagingLock> lock_;
  std::filesystem::path prefix_;
  std::string version_;
};

}  // namespace welm
