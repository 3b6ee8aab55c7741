#include "Update/Updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>

#include "KVZCore/Shell/VersionNumber.h"
#include "KVZCore/Update/UpdateFeed.h"
#include "KVZCore/Wire/JsonErrors.h"
#include "Update/InstallPrefix.h"
#include "Update/PrefixSwap.h"
#include "Update/Relaunch.h"
#include "Update/SecureExtract.h"
#include "Update/UpdateError.h"
#include "Update/UpdateHttp.h"
#include "Update/UpdateSignature.h"

namespace welm {

namespace fs = std::filesystem;

namespace {

// Everything beside the prefix goes, whatever ended the run.
struct LeftoverGuard {
  fs::path prefix;
  ~LeftoverGuard() { prefix_swap::removeLeftovers(prefix); }
};

void requireStagedTree(const fs::path& staging, const std::string& version) {
  const fs::path program = staging / "bin" / "welm";
  struct stat info {};
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    throw UpdateError("the update has no executable bin/welm");
  }
  const auto staged = install_prefix::installedVersion(staging);
  const auto stagedVersion = staged ? kvz::VersionNumber::parse(*staged) : std::nullopt;
  const auto offered = kvz::VersionNumber::parse(version);
  if (!stagedVersion || !offered || *stagedVersion != *offered) {
    throw UpdateError("the update's install.json names version " + staged.value_or("(none)") +
                      ", the feed offered " + version);
  }
}

}  // namespace

Updater::Updater(Options options) : options_(std::move(options)) {
  if (!options_.launch) options_.launch = [](const fs::path& program) { return relaunch::startAndAwaitReady(program); };
}

void Updater::start() {
  update_signature::requireUsableKey(options_.publicKey);
  if (!options_.prefix.empty()) prefix_swap::removeLeftovers(options_.prefix);
}

std::optional<kvz::UpdateItem> Updater::check() {
  const std::string bytes = update_http::fetch(options_.feedUrl, kMaxFeedBytes);
  try {
    return kvz::UpdateFeed::decode(bytes).newestAbove(options_.currentVersion);
  } catch (const kvz::JsonDecodeError& error) {
    throw UpdateError(std::string("the update feed is malformed: ") + error.what());
  }
}

void Updater::requireUpdatable() const { install_prefix::requireUpdatable(options_.prefix, options_.dpkgInfoDir); }

std::string Updater::archiveUrl(const kvz::UpdateItem& item) const {
  const QUrl feed(QString::fromStdString(options_.feedUrl));
  const QUrl relative(QString::fromStdString(item.url), QUrl::StrictMode);
  if (!relative.isValid()) throw UpdateError("the update's address is malformed: " + item.url);
  const std::string url = feed.resolved(relative).toString(QUrl::FullyEncoded).toStdString();
  if (!update_http::isAllowedUrl(url)) throw UpdateError("refusing to download from " + url);
  return url;
}

bool Updater::install(const kvz::UpdateItem& item, UpdateEvents& events) {
  requireUpdatable();
  const std::string url = archiveUrl(item);
  if (item.length == 0 || item.length > kMaxArchiveBytes) {
    throw UpdateError("the update's length " + std::to_string(item.length) + " is not between 1 and " +
                      std::to_string(kMaxArchiveBytes) + " bytes");
  }
  const fs::path& prefix = options_.prefix;
  prefix_swap::removeLeftovers(prefix);
  LeftoverGuard guard{prefix};
  const fs::path archive = prefix_swap::archivePath(prefix);
  const fs::path staging = prefix_swap::stagingPath(prefix);

  events.downloading();
  std::uint64_t received = 0;
  update_http::download(
      url, archive, item.length, [&](std::uint64_t length) { events.expectedLength(length); },
      [&](std::uint64_t bytes) {
        received += bytes;
        events.received(bytes);
      });
  events.downloaded(received, item.length);
  fault("downloaded");

  // Nothing from the archive is looked at before its signature holds.
  update_signature::verify(archive, item.ed25519, options_.publicKey);
  events.signatureVerified();

  std::error_code error;
  if (!fs::create_directory(staging, error) || error) throw UpdateError("cannot create " + staging.string());
  ::chmod(staging.c_str(), 0755);
  secure_extract::extract(archive, staging, kMaxUnpackedBytes);
  requireStagedTree(staging, item.version);
  events.extracted();
  fault("extracted");

  events.installing();
  const fs::path old = prefix_swap::exchange(staging, prefix, options_.atomicSwapAllowed);
  try {
    fault("swapped");
    if (!options_.launch(prefix / "bin" / "welm")) throw UpdateError("the new version did not start");
  } catch (...) {
    prefix_swap::exchange(old, prefix, options_.atomicSwapAllowed);
    throw;
  }
  return true;
}

void Updater::fault(std::string_view step) const {
  if (options_.faultPoint) options_.faultPoint(step);
}

}  // namespace welm
