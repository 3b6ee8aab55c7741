#pragma once
// The thread sanitizer runs a program several times slower, and the slowest while every core runs
// a sanitized test: limits that only catch a hang get that much more room in its build, and checks
// of real-time pace (the silence before a source's first block, a recording's exact length) do not
// hold there.
namespace welm::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

inline constexpr bool kKeepsRealTimePace = kSanitizerSlowdown == 1;

}  // namespace welm::test
