/*
 * Serves one browser connection: takes length-prefixed JSON messages from the input, appends each
 * to a spool file and answers each with an acknowledgement frame. run() checks the origin and
 * opens the spool before it reads anything, then loops until the input ends or a frame cannot be
 * followed. The output carries the browser's protocol, so nothing but frames may be written to it.
 */
#include "Meet/MeetNativeHost.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

#include <QLoggingCategory>

#include "API/AppConfig.h"
#include "KVZCore/Meet/MeetExtensionId.h"
#include "KVZCore/Meet/MeetNativeFrame.h"
#include "KVZCore/Meet/MeetSpoolSummary.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcHost, "co.quorvanelab.kvz.MeetNativeHost")

std::optional<std::string> originArgument(const cli::Arguments& arguments) {
  // Starts at 1 to skip the program path; the first argument with the scheme is taken as the
  // origin.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].starts_with(kvz::MeetExtensionId::originScheme)) return arguments[i];
  }
  return std::nullopt;
}

bool isAllowed(const std::string& origin, const std::vector<std::string>& allowed) {
  const auto id = kvz::MeetExtensionId::idOfOrigin(origin);
  // An origin from which no id can be taken is refused like one that is not on the list.
  return id && std::find(allowed.begin(), allowed.end(), *id) != allowed.end();
}

}  // namespace

bool MeetNativeHost::isInvocation(const cli::Arguments& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // Either sign is enough: a browser passes the origin without our flag, and the flag alone
    // starts the host by hand.
    if (arguments[i] == "--native-host" || arguments[i].starts_with(kvz::MeetExtensionId::originScheme)) return true;
  }
  return false;
}

int MeetNativeHost::run(const cli::Arguments& arguments) {
  std::vector<std::string> allowed;
  for (const QString& id : AppConfig::allowedExtensionIDs()) allowed.push_back(id.toStdString());
  // Descriptors 0 and 1 are standard input and output; the other overload takes any pair.
  return run(arguments, Setup{0, 1, MeetSpoolStore(), std::move(allowed), std::chrono::system_clock::now()});
}

int MeetNativeHost::run(const cli::Arguments& arguments, const Setup& setup) {
  const auto origin = originArgument(arguments);
  if (origin && !isAllowed(*origin, setup.allowedExtensionIds)) {
    qCCritical(lcHost, "origin %s is not an allowed extension; refusing to run",
               kvz::MeetSpoolSummary::escaped(*origin).c_str());
    return 1;
  }
  qCInfo(lcHost, "native host started origin=%s", origin ? origin->c_str() : "none");

  // A browser that goes away must not kill us with SIGPIPE while we acknowledge, nor a file-size
  // limit with SIGXFSZ while we append: the write fails instead, and the host goes on.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  // Opened before the first read, so no message is acknowledged while there is no spool to put it
  // in.
  const std::unique_ptr<MeetSpoolWriter> writer = setup.store.openWriter(setup.startedAt);
  if (!writer) {
    qCCritical(lcHost, "could not open a spool file; refusing to run");
    return 1;
  }
  qCInfo(lcHost, "spool %s", writer->path().filename().c_str());

  long count = 0;
  std::string body;
  for (;;) {
    std::array<unsigned char, kvz::MeetNativeFrame::headerSize> header{};
    // Input that ends between two frames reads 0 bytes here and is the normal way out; a header
    // cut short leaves the same way.
    if (readExactly(setup.input, reinterpret_cast<char*>(header.data()), header.size()) != header.size()) break;
    const std::uint32_t length = kvz::MeetNativeFrame::decodeLength(header);
    // Judged from the header alone, before anything is allocated.
    if (!kvz::MeetNativeFrame::isAcceptedLength(length)) {
      // Without a trustworthy length the start of the next frame cannot be found, so the loop ends
      // rather than skipping this one.
      qCCritical(lcHost, "bad frame length %u; stopping", length);
      break;
    }
    // The same string is reused for each message, and resize() makes it exactly the announced
    // length, so nothing of a longer earlier message remains.
    body.resize(length);
    if (readExactly(setup.input, body.data(), length) != length) {
      qCCritical(lcHost, "truncated message body; stopping");
      break;
    }
    if (kvz::MeetNativeFrame::isJsonObject(body)) {
      switch (writer->append(kvz::MeetNativeFrame::spoolLine(body))) {
        case MeetSpoolWriter::AppendResult::appended:
          ++count;
          break;
        case MeetSpoolWriter::AppendResult::fileFull:  // logged once by the writer; not spooled
          break;
        case MeetSpoolWriter::AppendResult::failed:
          qCCritical(lcHost, "could not append a message to the spool: %s", std::strerror(errno));
          ++count;
          break;
      }
    } else {
      // The whole body has been consumed, so the input stands at the next header and the loop can
      // go on.
      qCCritical(lcHost, "ignoring a message that is not a JSON object");
    }
    // The browser needs its answer either way; a failed write means it has gone, and input ends next.
    writeFrame(setup.output, kvz::MeetNativeFrame::ackFrame());
  }
  qCInfo(lcHost, "native host finished after %ld message(s)", count);
  // Also the result after a bad length or a truncated body; 1 is kept for refusals before the
  // loop.
  return 0;
}

// A pipe may deliver less than asked, so reads repeat until the count is full: a 4-byte header
// arriving as 1 and 3 bytes takes done from 0 to 1 to 4. A result below count means end of input
// or a read error, which callers cannot tell apart. The buffer must hold count bytes.
std::size_t MeetNativeHost::readExactly(int fd, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, buffer + done, count - done);
    // A signal that interrupts the call is no failure; nothing was read, so the same read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Repeats after partial writes, since half a frame would leave the browser waiting for the rest.
// False can come after part of the frame has gone out, so the frame must not be sent again on the
// same descriptor.
bool MeetNativeHost::writeFrame(int fd, const std::string& frame) {
  std::size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace welm
