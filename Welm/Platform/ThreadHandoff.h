#pragma once
// Marks for the thread sanitizer where data passes between threads through a queue whose lock it
// cannot see (Qt's and GLib's locks are futexes inside libraries built without it). The sender
// marks a token after its last write; the receiver marks the same token before its first read.
// Without the sanitizer both compile to nothing.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace welm::handoff {

inline void published([[maybe_unused]] const void* token) noexcept {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(token));
#endif
}

inline void taken([[maybe_unused]] const void* token) noexcept {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(token));
#endif
}

}  // namespace welm::handoff
