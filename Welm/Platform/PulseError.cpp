/*
 * Joins the operation and libpulse's reason into the exception text; code 0 gives "connect:
 * failed" for operation "connect".
 */
#include "Platform/PulseError.h"

#include <pulse/error.h>

namespace welm {

namespace {
std::string describe(const std::string& operation, int code) {
  const char* reason = code != 0 ? pa_strerror(code) : nullptr;
  return operation + ": " + (reason != nullptr ? reason : "failed");
}
}  // namespace

// The base is built first, so describe() reads operation before it is moved from.
PulseError::PulseError(std::string operation, int code)
    : std::runtime_error(describe(operation, code)), operation_(std::move(operation)), code_(code) {}

}  // namespace welm
