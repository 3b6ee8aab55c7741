/*
 * Checks how NetlinkPathMonitor reads route dumps and how it reports live route changes. For the
 * first part, appendRoute and appendControl build netlink messages in memory, and scanRouteDump
 * reads them without a socket. For the second, the test starts its own binary again under unshare,
 * where the child changes real routes and prints each report. Standard output carries the results
 * to the parent, so the order of the lines matters: "no-ip" or "ready" first, then the reports.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "ChildMode.h"
#include "ChildProcess.h"
#include "Platform/NetlinkPathMonitor.h"
#include "ServiceGuard.h"

// The kernel's netlink macros are written with C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"

using welm::NetlinkPathMonitor;

namespace {

// One route message as the kernel would send it in a dump.
struct RouteSpec {
  // The defaults describe a usable IPv4 default route, so a case names only what it changes. A
  // destination length of 0 is what makes a route the default one.
  unsigned char family = AF_INET;
  unsigned char dstLen = 0;
  unsigned char table = RT_TABLE_MAIN;
  unsigned char type = RTN_UNICAST;
  unsigned flags = 0;
  // Sent as a 32-bit RTA_TABLE attribute. The table field in rtmsg is one byte wide and cannot
  // hold an id such as 1000.
  std::optional<std::uint32_t> tableAttribute;
  std::vector<unsigned> multipathFlags;  // one next hop per entry
};

// Appends one message: header, rtmsg, then attributes. The attributes are built first because the
// header's length includes them.
void appendRoute(std::vector<char>& out, const RouteSpec& spec, std::uint32_t seq, std::uint32_t pid) {
  std::vector<char> attributes;
  auto addAttribute = [&attributes](unsigned short type, const void* data, std::size_t size) {
    rtattr attribute{};
    attribute.rta_type = type;
    // The stored length leaves out the padding, while the space reserved below includes it. A
    // 4-byte table id gives 8 for both.
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    const std::size_t start = attributes.size();
    attributes.resize(start + RTA_SPACE(size));
    std::memcpy(attributes.data() + start, &attribute, sizeof(attribute));
    std::memcpy(attributes.data() + start + RTA_LENGTH(0), data, size);
  };
  if (spec.tableAttribute) addAttribute(RTA_TABLE, &*spec.tableAttribute, sizeof(std::uint32_t));
  if (!spec.multipathFlags.empty()) {
    std::vector<char> hops;
    for (unsigned hopFlags : spec.multipathFlags) {
      rtnexthop hop{};
      // The hop carries no attributes of its own, so its length is just the structure.
      hop.rtnh_len = sizeof(rtnexthop);
      hop.rtnh_flags = static_cast<unsigned char>(hopFlags);
      const std::size_t start = hops.size();
      hops.resize(start + RTNH_ALIGN(sizeof(rtnexthop)));
      std::memcpy(hops.data() + start, &hop, sizeof(hop));
    }
    addAttribute(RTA_MULTIPATH, hops.data(), hops.size());
  }
  nlmsghdr header{};
  // A route without attributes gives 16 + 12 = 28 bytes; a table attribute makes it 36.
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(sizeof(rtmsg)) + attributes.size());
  header.nlmsg_type = RTM_NEWROUTE;
  header.nlmsg_flags = NLM_F_MULTI;
  header.nlmsg_seq = seq;
  header.nlmsg_pid = pid;
  rtmsg route{};
  route.rtm_family = spec.family;
  route.rtm_dst_len = spec.dstLen;
  route.rtm_table = spec.table;
  route.rtm_type = spec.type;
  route.rtm_flags = spec.flags;
  const std::size_t start = out.size();
  // Growing the buffer from its old end lets a dump hold several messages. The new bytes are zero,
  // padding included, and data() is only read after the resize, which may move the buffer.
  out.resize(start + NLMSG_ALIGN(header.nlmsg_len));
  std::memcpy(out.data() + start, &header, sizeof(header));
  std::memcpy(out.data() + start + NLMSG_LENGTH(0), &route, sizeof(route));
  // An empty vector's data() may be null, which memcpy must not get even for no bytes.
  if (!attributes.empty()) {
    std::memcpy(out.data() + start + NLMSG_LENGTH(sizeof(rtmsg)), attributes.data(), attributes.size());
  }
}

// Appends a message that is not a route. Its int payload stays zero from the resize; only the
// header is written.
void appendControl(std::vector<char>& out, unsigned short type, std::uint32_t seq, std::uint32_t pid) {
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(int));
  header.nlmsg_type = type;
  header.nlmsg_seq = seq;
  header.nlmsg_pid = pid;
  const std::size_t start = out.size();
  out.resize(start + NLMSG_ALIGN(header.nlmsg_len));
  std::memcpy(out.data() + start, &header, sizeof(header));
}

TEST(NetlinkPathMonitor, OnlyAUsableDefaultRouteSatisfiesThePath) {
  struct Case {
    const char* name;
    RouteSpec route;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"IPv4 default in main", {}, true},
      {"IPv6 default in main", {.family = AF_INET6}, true},
      {"a subnet route", {.dstLen = 24}, false},
      {"unreachable default", {.type = RTN_UNREACHABLE}, false},
      {"default in the local table", {.table = RT_TABLE_LOCAL}, false},
      {"table named by attribute", {.table = RT_TABLE_UNSPEC, .tableAttribute = 1000}, true},
      {"local table named by attribute", {.table = RT_TABLE_UNSPEC, .tableAttribute = RT_TABLE_LOCAL}, false},
      {"next hop on a link that is down", {.flags = RTNH_F_LINKDOWN}, false},
      {"dead next hop", {.flags = RTNH_F_DEAD}, false},
      {"multipath, one hop alive", {.multipathFlags = {RTNH_F_DEAD, 0}}, true},
      {"multipath, all hops down", {.multipathFlags = {RTNH_F_DEAD, RTNH_F_LINKDOWN}}, false},
      {"another family", {.family = AF_BRIDGE}, false},
  };
  for (const Case& c : cases) {
    std::vector<char> dump;
    // Sequence 7 and port id 42 match the scan below, so the route alone decides the result.
    appendRoute(dump, c.route, 7, 42);
    const auto chunk = NetlinkPathMonitor::scanRouteDump(dump.data(), dump.size(), 7, 42);
    EXPECT_EQ(chunk.sawUsableDefaultRoute, c.usable) << c.name;
    // Only an end message finishes a dump. Finding a usable route does not, as more chunks may
    // follow.
    EXPECT_FALSE(chunk.finished) << c.name;
  }
}

TEST(NetlinkPathMonitor, DumpScanIgnoresOtherRequestsAndStopsAtTheEnd) {
  std::vector<char> dump;
  appendRoute(dump, {}, 6, 42);  // an older dump
  appendRoute(dump, {}, 7, 41);  // another socket
  // The only route that belongs to this request and comes before the end, and a /8 is no default
  // route. The other three would each count as usable if the scan let them in.
  appendRoute(dump, {.dstLen = 8}, 7, 42);
  appendControl(dump, NLMSG_DONE, 7, 42);
  appendRoute(dump, {}, 7, 42);  // after the end
  auto chunk = NetlinkPathMonitor::scanRouteDump(dump.data(), dump.size(), 7, 42);
  EXPECT_FALSE(chunk.sawUsableDefaultRoute);
  EXPECT_TRUE(chunk.finished);
  EXPECT_FALSE(chunk.failed);

  std::vector<char> refused;
  appendControl(refused, NLMSG_ERROR, 7, 42);
  chunk = NetlinkPathMonitor::scanRouteDump(refused.data(), refused.size(), 7, 42);
  // An error ends the dump as well as marking it failed, so nothing is left to wait for.
  EXPECT_TRUE(chunk.finished);
  EXPECT_TRUE(chunk.failed);

  // A truncated message is not read past its end.
  std::vector<char> cut;
  appendRoute(cut, {}, 7, 42);
  // The header announces 28 bytes but the scan is given 24, so the message must be dropped
  // although its header is complete.
  chunk = NetlinkPathMonitor::scanRouteDump(cut.data(), NLMSG_LENGTH(sizeof(rtmsg)) - 4, 7, 42);
  EXPECT_FALSE(chunk.sawUsableDefaultRoute);
}

void say(const char* line) {
  std::printf("%s\n", line);
  // Output to a pipe is buffered in blocks; without the flush the parent would not see a line
  // until much later.
  std::fflush(stdout);
}

// Waits for the next report of the monitor; "timeout" when none came.
std::string nextReport(NetlinkPathMonitor& monitor) {
  std::string report = "timeout";
  QEventLoop loop;
  const auto connection = QObject::connect(&monitor, &NetlinkPathMonitor::pathUpdated, &loop, [&](bool satisfied) {
    report = satisfied ? "satisfied" : "unsatisfied";
    loop.quit();
  });
  // The loop is the timer's context object, so a report that comes early leaves no timer behind
  // once the loop is gone.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(connection);
  return report;
}

// True only for exit code 0; a tool that crashes or cannot start gives a negative value and counts
// as failure.
bool ip(const QStringList& args) { return QProcess::execute(QStringLiteral("ip"), args) == 0; }

// Runs inside a fresh network namespace, where only a loopback link exists and nothing routes.
// Prints each report of the monitor while it adds and removes a default route.
WELM_CHILD_MODE(path_monitor_in_namespace) {
  (void)args;
  // QCoreApplication keeps referring to argc and argv, so they are locals that outlive it.
  int argc = 1;
  char name[] = "path-monitor";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
    say("no-ip");
    return 0;
  }
  // Tells the parent that the namespace exists and the ip tool was found. The lines after it are
  // reports.
  say("ready");
  NetlinkPathMonitor monitor;
  monitor.start();
  // The first report describes the state at the start, before any route is added.
  say(nextReport(monitor).c_str());
  // The link must be up before a route can go through it. Exit codes 3 and 4 tell a failed setup
  // from a failed removal.
  if (!ip({"link", "set", "lo", "up"}) || !ip({"route", "add", "default", "dev", "lo"})) return 3;
  say(nextReport(monitor).c_str());
  if (!ip({"route", "del", "default", "dev", "lo"})) return 4;
  say(nextReport(monitor).c_str());
  return 0;
}

TEST(NetlinkPathMonitor, FollowsTheDefaultRouteOfARealNetworkNamespace) {
  // Resolved here because unshare would be the process to open the link, and there it would lead
  // to unshare itself.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // Mapping the user to root inside a new user namespace is what lets an ordinary user create the
  // network namespace and change its routes.
  std::vector<std::string> argv{"unshare", "--user", "--map-root-user", "--net", exe};
  for (const auto& a : welm::test::childModeArguments("path_monitor_in_namespace", {})) argv.push_back(a);
  auto child = welm::test::ChildProcess::start(argv);
  WELM_REQUIRE_SERVICE(child.has_value(), "unshare (util-linux) cannot be started");
  const auto first = child->readLine(std::chrono::seconds(60));  // ends at once when unshare fails
  // Not a missing service: containers and hardened kernels refuse unprivileged user namespaces,
  // and no test service can grant them.
  if (!first) GTEST_SKIP() << "no user and network namespace can be made here";
  WELM_REQUIRE_SERVICE(*first != "no-ip", "the ip tool (iproute2) is missing");
  ASSERT_EQ(*first, "ready");
  // Collected until readLine gives nothing more, so a surplus report fails the comparison just as
  // a missing one does.
  std::vector<std::string> reports;
  while (auto line = child->readLine(std::chrono::seconds(15))) reports.push_back(*line);
  EXPECT_EQ(child->wait(std::chrono::seconds(10)), 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"unsatisfied", "satisfied", "unsatisfied"}));
}

}  // namespace
