/*
 * Unpacks a tar archive with libarchive, one handle reading and a second writing to disk. For each
 * entry the name, link target, type and declared size are judged first, then the header is written
 * and the data blocks are copied. A libarchive warning ends the run just as an error does. A throw
 * leaves what earlier entries wrote, so clearing the destination is up to the caller.
 */
#include "Update/SecureExtract.h"

#include <memory>
#include <string>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include "Update/UpdateError.h"

namespace welm::secure_extract {

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A relative path without "..", so that it names something inside the destination.
bool staysInside(const std::filesystem::path& relative) {
  // The caller passes a normalised path, in which "a/../b" is already "b". A ".." that is still
  // there climbs out of the top: "a/../../b" arrives as "../b" and is refused.
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

// The symlink's target, taken from the folder that holds it, must not climb above the top.
bool targetStaysInside(const std::filesystem::path& link, const std::string& target) {
  const std::filesystem::path to(target);
  if (target.empty() || to.is_absolute()) return false;
  // Folders below the top, counted first for the link's own folder and then along the target. For
  // "lib/a/x" pointing to "../../y" it goes 2, 1, 0, 1 and passes; one more ".." would reach -1.
  int depth = 0;
  for (const auto& part : link.parent_path()) {
    if (part != "." && !part.empty()) ++depth;
  }
  for (const auto& part : to) {
    if (part == "..") {
      // Tested at each step, not on the final sum: from depth 1, "../../a/b" would end at 1 again
      // but passes through -1 on the way.
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

[[noreturn]] void fail(const std::string& what) { throw UpdateError("unsafe update archive: " + what); }

void throwIfStopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw UpdateError("unpacking the update was cancelled", UpdateError::Kind::cancelled);
}

}  // namespace

void extract(const std::filesystem::path& archivePath, const std::filesystem::path& destination,
             std::uint64_t maxBytes, std::stop_token stop) {
  Reader reader(archive_read_new(), archive_read_free);
  // Any compression that libarchive detects is accepted, but inside it only tar.
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
    throw UpdateError(std::string("cannot open the update archive: ") + archive_error_string(reader.get()));
  }
  // Entry names are checked below and then joined to the absolute destination, so the absolute
  // path guard would refuse our own paths; ".." and writes through symlinks stay refused.
  Writer writer(archive_write_disk_new(), archive_write_free);
  // PERM applies an entry's mode without regard to the umask, which is why the mode is masked
  // before the header is written. NO_OVERWRITE keeps a file that already exists from being
  // replaced.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  std::uint64_t total = 0;
  for (;;) {
    throwIfStopped(stop);
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) throw UpdateError(std::string("corrupt update archive: ") + archive_error_string(reader.get()));
    const char* stored = archive_entry_pathname(entry);
    if (stored == nullptr) fail("an entry without a name");
    // A copy: setting the destination path below frees the entry's own.
    const std::string name = stored;
    const std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
    // The archive's entry for its own top folder stands for the destination itself, so it is
    // skipped along with its mode.
    if (relative == "." || relative == "./") continue;
    if (!staysInside(relative)) fail("path " + name);
    const mode_t type = archive_entry_filetype(entry);
    // Asked before the type, because a hard link can carry the type of a regular file and would
    // pass the test below.
    if (archive_entry_hardlink(entry) != nullptr) fail("hard link " + name);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !targetStaysInside(relative, target)) fail("symlink " + name);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      fail("special file " + name);
    }
    if (archive_entry_size(entry) < 0) fail("size of " + name);
    // Declared sizes are added up before the entry is written, so the limit acts at the header:
    // with a limit of 100, entries of 60 and 50 stop at the second, since 110 is over.
    total += static_cast<std::uint64_t>(archive_entry_size(entry));
    if (total > maxBytes) fail("more than " + std::to_string(maxBytes) + " bytes unpacked");
    // Ours, with plain permissions: no owner from the archive, no set-id or sticky bits.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    archive_entry_set_uid(entry, getuid());
    archive_entry_set_gid(entry, getgid());
    archive_entry_set_pathname(entry, (destination / relative).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      throw UpdateError("cannot unpack " + name + ": " + archive_error_string(writer.get()));
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int read = ARCHIVE_OK;
    std::uint64_t written = 0;
    while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      throwIfStopped(stop);
      written += size;
      // Holds the data to the size that was counted into the total; otherwise an entry could
      // declare little and unpack more.
      if (written > static_cast<std::uint64_t>(archive_entry_size(entry))) fail("size of " + name);
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        throw UpdateError("cannot unpack " + name + ": " + archive_error_string(writer.get()));
      }
    }
    if (read != ARCHIVE_EOF) throw UpdateError(std::string("corrupt update archive: ") + archive_error_string(reader.get()));
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      throw UpdateError("cannot unpack " + name + ": " + archive_error_string(writer.get()));
    }
  }
  // Closing applies what the writer puts off until the end, such as folder permissions. It is
  // called explicitly because the deleter would drop its result.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    throw UpdateError(std::string("cannot unpack: ") + archive_error_string(writer.get()));
  }
}

}  // namespace welm::secure_extract
