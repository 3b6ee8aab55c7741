/*
 * Finds a newer build in the feed, stages it beside the installed prefix and exchanges the two
 * trees. prepare() takes the staging lock, downloads, verifies the signature and unpacks, in that
 * order, and hands the lock and the paths to a StagedUpdate, which clears up when it is destroyed.
 * commit() then exchanges the staged tree with the prefix and launches the new program, and
 * exchanges them back if that fails. Failures leave as exceptions, with UpdateError for those
 * raised here.
 */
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
#include "Update/StagingLock.h"
#include "Update/UpdateError.h"
#include "Update/UpdateHttp.h"
#include "Update/UpdateSignature.h"

namespace welm {

namespace fs = std::filesystem;

namespace {

void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw UpdateError("the update was cancelled", UpdateError::Kind::cancelled);
}

// Uses lstat, so a symbolic link at bin/welm is refused even if it points to a program. Versions
// are compared as parsed values, not as text, and an unreadable version on either side counts as a
// mismatch.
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

// An empty launch is filled in here, so commit() can call it without a check.
Updater::Updater(Options options) : options_(std::move(options)) {
  if (!options_.launch) {
    options_.launch = [](const fs::path& program, std::stop_token stop) {
      return relaunch::startAndAwaitReady(program, relaunch::kReadyTimeout, std::move(stop));
    };
  }
}

// The key check comes first and may throw before any file is touched. With an empty prefix there
// is nothing to clear.
void Updater::start() {
  update_signature::requireUsableKey(options_.publicKey);
  if (options_.prefix.empty()) return;
  // A prefix another process is updating keeps its files; that process clears them.
  if (const auto lock = StagingLock::tryTake(options_.prefix)) prefix_swap::removeLeftovers(options_.prefix);
}

// Only decoding errors are translated here; whatever fetch throws reaches the caller unchanged.
std::optional<kvz::UpdateItem> Updater::check(std::stop_token stop) {
  const std::string bytes = update_http::fetch(options_.feedUrl, kMaxFeedBytes, std::move(stop));
  try {
    return kvz::UpdateFeed::decode(bytes).newestAbove(options_.currentVersion);
  } catch (const kvz::JsonDecodeError& error) {
    throw UpdateError(std::string("the update feed is malformed: ") + error.what());
  }
}

void Updater::requireUpdatable() const { install_prefix::requireUpdatable(options_.prefix, options_.dpkgInfoDir); }

// Resolves like a link on a page: a feed at /a/feed.json with the item b.tar gives /a/b.tar. An
// absolute item address replaces the feed's altogether, so the allow check runs on the resolved
// result.
std::string Updater::archiveUrl(const kvz::UpdateItem& item) const {
  const QUrl feed(QString::fromStdString(options_.feedUrl));
  const QUrl relative(QString::fromStdString(item.url), QUrl::StrictMode);
  if (!relative.isValid()) throw UpdateError("the update's address is malformed: " + item.url);
  const std::string url = feed.resolved(relative).toString(QUrl::FullyEncoded).toStdString();
  if (!update_http::isAllowedUrl(url)) throw UpdateError("refusing to download from " + url);
  return url;
}

std::unique_ptr<StagedUpdate> Updater::prepare(const kvz::UpdateItem& item, UpdateEvents& events,
                                               std::stop_token stop) {
  requireUpdatable();
  const std::string url = archiveUrl(item);
  // Both ends count: 1 byte and 536870912 bytes pass, 0 and 536870913 do not.
  if (item.length == 0 || item.length > kMaxArchiveBytes) {
    throw UpdateError("the update's length " + std::to_string(item.length) + " is not between 1 and " +
                      std::to_string(kMaxArchiveBytes) + " bytes");
  }
  throwIfStopped(stop);
  const fs::path& prefix = options_.prefix;
  auto lock = StagingLock::tryTake(prefix);
  if (!lock) throw UpdateError("another copy is updating " + prefix.string());
  // Must follow the lock, or it could delete files that another process is still staging.
  prefix_swap::removeLeftovers(prefix);
  // From here on, whatever ends the run clears the staging folder and the archive.
  auto staged = std::make_unique<StagedUpdate>(std::move(lock), prefix, item.version);
  const fs::path archive = prefix_swap::archivePath(prefix);
  const fs::path staging = prefix_swap::stagingPath(prefix);

  events.downloading();
  std::uint64_t received = 0;
  update_http::download(
      url, archive, item.length, [&](std::uint64_t length) { events.expectedLength(length); },
      [&](std::uint64_t bytes) {
        // The callback gets the size of each piece, so the total is summed here.
        received += bytes;
        events.received(bytes);
      },
      stop);
  events.downloaded(received, item.length);
  fault("downloaded");
  throwIfStopped(stop);

  // Nothing from the archive is looked at before its signature holds.
  update_signature::verify(archive, item.ed25519, options_.publicKey);
  events.signatureVerified();
  throwIfStopped(stop);

  std::error_code error;
  // create_directory returns false without an error when the folder already exists. That is
  // refused too, so unpacking starts in a folder made by this run.
  if (!fs::create_directory(staging, error) || error) throw UpdateError("cannot create " + staging.string());
  ::chmod(staging.c_str(), 0755);
  secure_extract::extract(archive, staging, kMaxUnpackedBytes, stop);
  requireStagedTree(staging, item.version);
  // A failed removal is ignored here, because the StagedUpdate clears the archive as well.
  fs::remove(archive, error);
  events.extracted();
  fault("extracted");
  return staged;
}

void Updater::commit(StagedUpdate& staged, UpdateEvents& events, std::stop_token stop) {
  // After a successful commit the new tree sits in the prefix, so a second exchange would undo the
  // update.
  if (staged.committed) throw UpdateError("the update was already put in place");
  throwIfStopped(stop);
  const fs::path& prefix = staged.prefix();
  events.installing();
  // The returned path is where the previous tree now lies; the way back needs it.
  const fs::path old = prefix_swap::exchange(prefix_swap::stagingPath(prefix), prefix, options_.atomicSwapAllowed);
  try {
    fault("swapped");
    // False means either a failed start or a stop, so the token is asked first to report a
    // cancellation as such.
    if (!options_.launch(prefix / "bin" / "welm", stop)) {
      throwIfStopped(stop);
      throw UpdateError("the new version did not start");
    }
  } catch (...) {
    // Runs for a throwing launch or fault hook as well as for a launch that returned false.
    prefix_swap::exchange(old, prefix, options_.atomicSwapAllowed);
    throw;
  }
  staged.committed = true;
}

// The staged update is destroyed on leaving, whether commit returned or threw.
bool Updater::install(const kvz::UpdateItem& item, UpdateEvents& events, std::stop_token stop) {
  const std::unique_ptr<StagedUpdate> staged = prepare(item, events, stop);
  commit(*staged, events, stop);
  return true;
}

void Updater::fault(std::string_view step) const {
  if (options_.faultPoint) options_.faultPoint(step);
}

}  // namespace welm
