#pragma once
// One recording stream the sound server reports on a real input: who says they record.
#include <string>
#include <sys/types.h>

namespace welm {

struct AudioInputStream {
  pid_t pid = 0;
  std::string binary;  // application.process.binary; may be empty
  std::string name;    // application.name; may be empty
  friend bool operator==(const AudioInputStream&, const AudioInputStream&) = default;
};

}  // namespace welm
