/*
 * Turns rtnetlink events into one yes-or-no answer about default routes. The long-lived event
 * socket only signals that something changed: onEvents() drains it without parsing, and
 * scheduleDump() queues a full route dump on a second, short-lived socket. onDumpReadable() passes
 * each chunk to scanRouteDump() and gathers the result in dumpSawDefault_; finishDump() emits
 * pathUpdated when the answer is new. One dump runs at a time: an open dumpFd_ marks it, and
 * changedDuringDump_ asks for another afterwards. Both sockets read into buffer_, which works
 * because a chunk is scanned before the next read on the same thread.
 */
#include "Platform/NetlinkPathMonitor.h"

#include <cerrno>
#include <cstring>

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

// The kernel's netlink walking macros are written with C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcPath, "co.quorvanelab.kvz.NetworkPath")

// Dump chunks are at most 32 KiB on current kernels; more room costs nothing.
constexpr std::size_t kBufferBytes = 64 * 1024;

int openNetlink(std::uint32_t groups) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = groups;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // close() may overwrite errno, and the callers log the reason from it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool nexthopUsable(unsigned flags) { return (flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) == 0; }

// A default route that can carry traffic: unicast, in a routing table other than the local one,
// with at least one next hop that is neither dead nor on a link that is down.
bool isUsableDefaultRoute(const nlmsghdr* header) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6) return false;
  if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return false;

  std::uint32_t table = route->rtm_table;
  bool anyNexthopUsable = nexthopUsable(route->rtm_flags);
  bool multipath = false;
  int remaining = static_cast<int>(RTM_PAYLOAD(header));
  for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, remaining);
       attribute = RTA_NEXT(attribute, remaining)) {
    // rtm_table has only 8 bits, so a table number above 255 arrives whole only in this attribute,
    // which therefore overrides the header's value.
    if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
      std::memcpy(&table, RTA_DATA(attribute), sizeof(table));
    } else if (attribute->rta_type == RTA_MULTIPATH) {
      multipath = true;
      // With several next hops, their own flags decide, so the answer taken from the route's flags
      // is dropped and one usable hop is enough.
      anyNexthopUsable = false;
      int left = static_cast<int>(RTA_PAYLOAD(attribute));
      const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
      // `left` is signed and may drop below zero after the aligned step, so the size is cast to
      // int; an unsigned comparison would read on past the end. Two hops of 16 bytes take it from
      // 32 to 16 to 0, which ends the loop.
      while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
             hop->rtnh_len <= left) {
        if (nexthopUsable(hop->rtnh_flags)) anyNexthopUsable = true;
        left -= RTNH_ALIGN(hop->rtnh_len);
        hop = reinterpret_cast<const rtnexthop*>(reinterpret_cast<const char*>(hop) + RTNH_ALIGN(hop->rtnh_len));
      }
    }
  }
  if (table == RT_TABLE_LOCAL) return false;
  return multipath ? anyNexthopUsable : anyNexthopUsable && nexthopUsable(route->rtm_flags);
}

}  // namespace

NetlinkPathMonitor::NetlinkPathMonitor(QObject* parent) : NetworkPathMonitor(parent), buffer_(kBufferBytes) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
  closeDump();
  // Deleted by hand, although it is a child object, so that it stops watching the descriptor
  // before that is closed.
  delete eventNotifier_;
  if (eventFd_ >= 0) ::close(eventFd_);
}

void NetlinkPathMonitor::start() {
  if (eventFd_ >= 0) return;
  // Links and addresses too: a link going down marks its routes without always announcing them.
  eventFd_ = openNetlink(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                         RTMGRP_IPV6_ROUTE);
  if (eventFd_ < 0) {
    qCWarning(lcPath, "cannot watch the network path: %s", std::strerror(errno));
    return;
  }
  eventNotifier_ = new QSocketNotifier(eventFd_, QSocketNotifier::Read, this);
  connect(eventNotifier_, &QSocketNotifier::activated, this, &NetlinkPathMonitor::onEvents);
  // Without waiting for an event, this first dump yields the initial report.
  scheduleDump();
}

void NetlinkPathMonitor::onEvents() {
  bool any = false;
  while (true) {
    const ssize_t received = ::recv(eventFd_, buffer_.data(), buffer_.size(), 0);
    if (received > 0) {
      any = true;
      continue;
    }
    if (received < 0 && errno == EINTR) continue;
    // The socket's queue overflowed: events were lost, so look again.
    if (received < 0 && errno == ENOBUFS) {
      any = true;
      continue;
    }
    if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      qCWarning(lcPath, "reading network events failed: %s", std::strerror(errno));
    }
    break;
  }
  if (any) scheduleDump();
}

void NetlinkPathMonitor::scheduleDump() {
  if (dumpFd_ >= 0) {
    // The running dump may already have passed the entry that changed, so its result can be stale;
    // finishDump() starts another.
    changedDuringDump_ = true;
    return;
  }
  if (dumpScheduled_) return;
  dumpScheduled_ = true;
  // Queued, so a burst of events read together leads to one dump.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the dump starts: from then on the open dumpFd_ holds back further requests,
    // and if opening fails the next event can schedule again.
    dumpScheduled_ = false;
    startDump();
  });
}

void NetlinkPathMonitor::startDump() {
  dumpFd_ = openNetlink(0);
  if (dumpFd_ < 0) {
    qCWarning(lcPath, "cannot read the routing table: %s", std::strerror(errno));
    return;
  }
  // The socket was bound with port id 0, so the kernel chose one. It is read back because
  // scanRouteDump() accepts only messages that carry it.
  sockaddr_nl local{};
  socklen_t length = sizeof(local);
  if (::getsockname(dumpFd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    qCWarning(lcPath, "cannot read the routing table: %s", std::strerror(errno));
    closeDump();
    return;
  }
  dumpPortId_ = local.nl_pid;
  dumpSawDefault_ = false;
  changedDuringDump_ = false;

  struct {
    nlmsghdr header;
    rtmsg route;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  // A new number for each dump keeps answers to an earlier request from being counted in this one.
  request.header.nlmsg_seq = ++dumpSequence_;
  // No particular family, so a single dump covers IPv4 and IPv6.
  request.route.rtm_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(dumpFd_, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof(kernel)) < 0) {
    qCWarning(lcPath, "cannot read the routing table: %s", std::strerror(errno));
    closeDump();
    return;
  }
  dumpNotifier_ = new QSocketNotifier(dumpFd_, QSocketNotifier::Read, this);
  connect(dumpNotifier_, &QSocketNotifier::activated, this, &NetlinkPathMonitor::onDumpReadable);
}

void NetlinkPathMonitor::onDumpReadable() {
  while (dumpFd_ >= 0) {
    const ssize_t received = ::recv(dumpFd_, buffer_.data(), buffer_.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (received <= 0) {
      qCWarning(lcPath, "reading the routing table failed: %s", received < 0 ? std::strerror(errno) : "closed");
      closeDump();
      scheduleDump();
      return;
    }
    const DumpChunk chunk =
        scanRouteDump(buffer_.data(), static_cast<std::size_t>(received), dumpSequence_, dumpPortId_);
    // The default route may be in any chunk, so a hit must survive later chunks without one: true,
    // then false, stays true.
    dumpSawDefault_ = dumpSawDefault_ || chunk.sawUsableDefaultRoute;
    // Checked before `finished`, which is set for errors too; otherwise a refused dump would be
    // reported as a missing route.
    if (chunk.failed) {
      qCWarning(lcPath, "the kernel refused the routing table dump");
      closeDump();
      return;
    }
    if (chunk.finished) {
      finishDump(dumpSawDefault_);
      return;
    }
  }
}

void NetlinkPathMonitor::finishDump(bool usable) {
  // Must come first: while dumpFd_ is open, scheduleDump() below would only set changedDuringDump_
  // again instead of queueing a dump.
  closeDump();
  // lastSatisfied_ starts out false, so without reported_ a path that is unusable from the start
  // would never be announced.
  if (!reported_ || usable != lastSatisfied_) {
    reported_ = true;
    lastSatisfied_ = usable;
    qCInfo(lcPath, "network path %s", usable ? "satisfied" : "unsatisfied");
    emit pathUpdated(usable);
  }
  if (changedDuringDump_) {
    changedDuringDump_ = false;
    scheduleDump();
  }
}

// Also works when nothing or only the socket is open, as on the error paths of startDump() and in
// the destructor.
void NetlinkPathMonitor::closeDump() {
  delete dumpNotifier_;
  dumpNotifier_ = nullptr;
  if (dumpFd_ >= 0) ::close(dumpFd_);
  dumpFd_ = -1;
}

NetlinkPathMonitor::DumpChunk NetlinkPathMonitor::scanRouteDump(const void* data, std::size_t size,
                                                                std::uint32_t sequence, std::uint32_t portId) {
  DumpChunk chunk;
  // The netlink macros take a mutable header and a signed length.
  auto* header = static_cast<nlmsghdr*>(const_cast<void*>(data));
  int remaining = static_cast<int>(size);
  for (; NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
    if (header->nlmsg_seq != sequence || header->nlmsg_pid != portId) continue;
    if (header->nlmsg_type == NLMSG_DONE) {
      chunk.finished = true;
      break;
    }
    if (header->nlmsg_type == NLMSG_ERROR) {
      chunk.finished = true;
      chunk.failed = true;
      break;
    }
    if (header->nlmsg_type == RTM_NEWROUTE && isUsableDefaultRoute(header)) chunk.sawUsableDefaultRoute = true;
  }
  return chunk;
}

}  // namespace welm
