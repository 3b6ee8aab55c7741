/*
 * The constructor binds a socket, reads back which port the kernel gave it and holds the
 * descriptor until the destructor. A failing step leaves port_ at 0.
 */
#include "RefusingPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace welm::test {

RefusingPort::RefusingPort() {
  // Without SO_REUSEADDR, so nobody else can bind the port while it is held.
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free one; getsockname then overwrites address with the real
  // number.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (socket_ >= 0) ::close(socket_);
}

QUrl RefusingPort::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

}  // namespace welm::test
