#pragma once
// Reads the desktop's calendars from Evolution Data Server on a thread of its own, with its own
// GLib main context: every library call and signal happens there. No GLib or Qt in this header.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Detection/CalendarEvent.h"

namespace welm {

class EdsCalendarReader {
 public:
  using Answer = std::optional<std::vector<CalendarEvent>>;
  // Both run on the reader's thread.
  using Completion = std::function<void(Answer)>;
  using Handler = std::function<void()>;
  using Logger = std::function<void(const std::string&)>;

  struct Options {
    Handler onChange;  // calendars or their events changed (after the first read)
    Logger log;        // failures, without meeting content
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};  // a whole read, registry included
  };

  explicit EdsCalendarReader(Options options);
  // Cancels what runs, stops the thread and joins it; reads still queued answer none.
  ~EdsCalendarReader();
  EdsCalendarReader(const EdsCalendarReader&) = delete;
  EdsCalendarReader& operator=(const EdsCalendarReader&) = delete;

  // The events of every enabled calendar that overlap [from, to) (seconds since 1970), recurring
  // events expanded. Any thread; `done` runs exactly once.
  void read(double from, double to, Completion done);

  // The library aborts the process when its settings schemas are missing: check before use.
  static bool schemasInstalled();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace welm
