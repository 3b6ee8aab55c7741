#pragma once
// The native-messaging host: the browser starts this program with the extension's origin and
// exchanges length-prefixed JSON frames with it on standard input and output. Every JSON object
// received is appended to this run's own spool file and acknowledged. No user interface, no Qt
// application, no network; logs go to standard error only, since standard output carries frames.
#include <string>
#include <vector>

#include "Platform/CLIArguments.h"
#include "KVZCore/Text/Date.h"
#include "Meet/MeetSpoolStore.h"

namespace welm {

class MeetNativeHost {
 public:
  struct Setup {
    int input = 0;
    int output = 1;
    MeetSpoolStore store;
    std::vector<std::string> allowedExtensionIds;  // only these origins may start the host
    kvz::Date startedAt;
  };

  // Some argument after the program path equals "--native-host" or starts with "chrome-extension://".
  static bool isInvocation(const cli::Arguments& arguments);

  // The host with the default spool folder, the configured extension ids, the current time and
  // descriptors 0 and 1.
  static int run(const cli::Arguments& arguments);

  // 1 for an origin that is not allowed or a spool file that cannot be opened (nothing read);
  // 0 otherwise, also when a bad frame stops it.
  static int run(const cli::Arguments& arguments, const Setup& setup);

  // Reads until `count` bytes arrived, input ended or a read failed; the number read.
  static std::size_t readExactly(int fd, char* buffer, std::size_t count);
  // Writes the whole frame; false when a write failed.
  static bool writeFrame(int fd, const std::string& frame);
};

}  // namespace welm
