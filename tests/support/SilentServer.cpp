/*
 * Nothing here calls accept: the kernel completes connections into the listen queue, so clients
 * connect and then wait for an answer.
 */
#include "SilentServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace welm::test {

SilentServer::SilentServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd_, 16);
  // The port was left at 0, so the kernel chose one.
  socklen_t size = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { ::close(fd_); }

}  // namespace welm::test
