#pragma once
// A loopback port that refuses every connection for as long as this object lives: a TCP socket
// bound to it that never listens. Unlike a port that was free a moment ago, no other program can
// take it in the meantime.
#include <QUrl>

namespace welm::test {

class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // 0 when no socket could be bound.
  quint16 port() const { return port_; }
  // "http://127.0.0.1:<port>"
  QUrl url() const;

 private:
  int socket_ = -1;
  quint16 port_ = 0;
};

}  // namespace welm::test
