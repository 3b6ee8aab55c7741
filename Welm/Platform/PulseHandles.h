#pragma once
// Owning handles for the libpulse objects we use. Every pa_* object goes into one of these right
// after it is made, so no error path leaks one.
#include <memory>

#include <pulse/pulseaudio.h>

namespace welm::pulse {

struct MainloopDeleter {
  void operator()(pa_threaded_mainloop* m) const { pa_threaded_mainloop_free(m); }
};
struct ContextDeleter {
  void operator()(pa_context* c) const { pa_context_unref(c); }
};
struct StreamDeleter {
  void operator()(pa_stream* s) const { pa_stream_unref(s); }
};
struct OperationDeleter {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
struct ProplistDeleter {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

using MainloopHandle = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextHandle = std::unique_ptr<pa_context, ContextDeleter>;
using StreamHandle = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationHandle = std::unique_ptr<pa_operation, OperationDeleter>;
using ProplistHandle = std::unique_ptr<pa_proplist, ProplistDeleter>;

}  // namespace welm::pulse
