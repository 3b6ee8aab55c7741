#include "Update/StagedUpdate.h"

#include "Update/PrefixSwap.h"

namespace welm {

StagedUpdate::StagedUpdate(std::unique_ptr<StagingLock> lock, std::filesystem::path prefix, std::string version)
    : lock_(std::move(lock)), prefix_(std::move(prefix)), version_(std::move(version)) {}

StagedUpdate::~StagedUpdate() {
  // Everything beside the prefix goes, whatever ended the run; the lock last.
  prefix_swap::removeLeftovers(prefix_);
}

}  // namespace welm
