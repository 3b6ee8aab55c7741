/*
 * Turns SIGTERM and SIGINT into event-loop callbacks through a socket pair: the handler writes one
 * byte to one end, and a notifier on the other end reads it and runs the callback. The constructor
 * builds that path before it installs the handlers, and the destructor takes the handlers away
 * before it closes the sockets.
 */
#include "Platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace welm {

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  // Without a pair no handler is installed, so both signals keep the actions they had.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
  writeEnd_ = fds_[0];
  notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    [[maybe_unused]] const auto ignored = ::read(fds_[1], &byte, 1);
    onSignal_();
  });
  // Only a write is safe in a signal handler; the notifier takes it to the event loop.
  struct sigaction action {};
  action.sa_handler = [](int) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(writeEnd_, &byte, 1);
  };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void TerminationSignals::ignoreFromNow() {
  ignoring_ = true;
  ::signal(SIGTERM, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);
}

TerminationSignals::~TerminationSignals() {
  // After ignoreFromNow() the ignoring must outlast this object; restoring the defaults would let
  // a late signal end the process.
  if (!ignoring_) {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
  }
  writeEnd_ = -1;
  ::close(fds_[0]);
  ::close(fds_[1]);
}

}  // namespace welm
