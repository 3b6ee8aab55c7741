#pragma once
// A courier to the calling thread for senders whose lifetime is not tied to a receiver object:
// every holder keeps it, and it goes with the last one, through its own thread's event loop, so
// the calls posted before are still delivered.
#include <memory>

#include "Platform/Courier.h"

namespace welm {

inline std::shared_ptr<Courier> sharedCourier() {
  return {new Courier(nullptr), [](Courier* courier) { courier->deleteLater(); }};
}

}  // namespace welm
