#pragma once
// The network path monitor over rtnetlink: the path is satisfied while the kernel has a usable
// default route (IPv4 or IPv6). It listens to route, address and link events and, after each
// burst of them, dumps the routing tables again. Qt's own network information needs
// NetworkManager, which many systems lack; the kernel's view is always there.
//
// Threads: main thread only. Both sockets are non-blocking and driven by socket notifiers, so the
// event loop never waits on the kernel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/NetworkPathMonitor.h"

class QSocketNotifier;

namespace welm {

class NetlinkPathMonitor final : public NetworkPathMonitor {
  Q_OBJECT
 public:
  explicit NetlinkPathMonitor(QObject* parent = nullptr);
  ~NetlinkPathMonitor() override;

  // Reports the current state once, then every change of it. When netlink cannot be opened the
  // reason is logged and nothing is ever reported.
  void start() override;

  // What one chunk of a route dump said.
  struct DumpChunk {
    bool sawUsableDefaultRoute = false;
    bool finished = false;  // the dump's end (or an error that ends it) was in this chunk
    bool failed = false;    // the kernel answered the dump with an error
  };
  // Reads the route messages in `data` that answer dump `sequence` of `portId`; other messages
  // are ignored. A usable default route: destination length 0, unicast, not in the local table,
  // not marked dead or link-down.
  static DumpChunk scanRouteDump(const void* data, std::size_t size, std::uint32_t sequence, std::uint32_t portId);

 private:
  void onEvents();
  void onDumpReadable();
  void scheduleDump();
  void startDump();
  void finishDump(bool usable);
  void closeDump();

  int eventFd_ = -1;
  int dumpFd_ = -1;
  QSocketNotifier* eventNotifier_ = nullptr;
  QSocketNotifier* dumpNotifier_ = nullptr;
  std::uint32_t dumpSequence_ = 0;
  std::uint32_t dumpPortId_ = 0;
  bool dumpSawDefault_ = false;
  bool dumpScheduled_ = false;
  bool changedDuringDump_ = false;
  bool reported_ = false;
  bool lastSatisfied_ = false;
  std::vector<char> buffer_;
};

}  // namespace welm
