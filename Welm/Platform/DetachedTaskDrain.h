#pragma once
// Drains the detached tasks when it goes (drainDetachedTasks): declared right after what the
// cancelled flows still point at (an API client) and before their owners, it lets those flows end
// between the owners' destruction and that object's, whichever way the scope is left. Main thread.
#include <chrono>

#include "Platform/DetachedTask.h"

namespace welm {

class DetachedTaskDrain {
 public:
  explicit DetachedTaskDrain(std::chrono::milliseconds bound = std::chrono::seconds(5)) : bound_(bound) {}
  ~DetachedTaskDrain() { drainDetachedTasks(bound_); }
  DetachedTaskDrain(const DetachedTaskDrain&) = delete;
  DetachedTaskDrain& operator=(const DetachedTaskDrain&) = delete;

 private:
  std::chrono::milliseconds bound_;
};

}  // namespace welm
