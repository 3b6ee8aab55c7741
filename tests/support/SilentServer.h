#pragma once
// A socket on 127.0.0.1 that takes connections and never answers: a backend or feed that hangs.

namespace welm::test {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace welm::test
