#pragma once
// The stand-in backend: an HTTP server on 127.0.0.1 (ephemeral port by default) that serves every
// backend endpoint the application calls and the storage PUT, from a stateful default model.
// It keeps a log of every request (with its raw request target) and takes scripted replies and
// faults per route. Every wait inside it is bounded, and stop() ends held requests.
//
// Threads: requests are answered on the server's own threads; every public function is
// thread-safe. Tests on the Qt main thread must keep their event loop running while they wait for
// an answer (QCoro::waitFor does).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StandinModel.h"
#include "StandinReply.h"
#include "StandinRequest.h"
#include "StandinRoutes.h"

namespace welm::standin {

class StandinServer {
 public:
  StandinServer();
  ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port). False when the port cannot be bound.
  bool start(int port = 0);
  // Stops listening, answers held requests with 503 and joins the server's threads.
  void stop();

  int port() const;
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;
  StandinModel& model();

  // Replies for `route` (a routes:: constant): script() queues one-shot replies, used in order;
  // scriptAlways() answers every later request until clearScripts().
  void script(const std::string& route, StandinReply reply);
  void scriptAlways(const std::string& route, StandinReply reply);
  void clearScripts();
  // Lets every request held by a hang fault go on to its normal answer.
  void releaseHeld();
  // Requests currently held by a hang, a delay or a barrier.
  int heldCount() const;
  bool waitForHeld(int count, std::chrono::milliseconds timeout) const;

  std::vector<StandinRequest> requests() const;
  std::vector<StandinRequest> requests(const std::string& route) const;
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  void clearLog();
  // When the last request arrived (or the server started).
  std::chrono::steady_clock::time_point lastActivity() const;

  // The log keeps the newest requests only.
  static constexpr std::size_t kMaxLoggedRequests = 10000;
  // Storage uploads larger than this are counted but not hashed, so that hashing (slow on CPUs
  // without SHA instructions) does not limit a benchmark's throughput.
  static constexpr std::uint64_t kMaxHashedBytes = 64 * 1024 * 1024;
  // A hang ends by itself after this long.
  static constexpr std::chrono::seconds kMaxHold{120};

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace welm::standin
