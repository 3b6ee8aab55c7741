#pragma once
// A scripted reply or fault for one route of the stand-in backend. Fields left empty take the
// default model's answer, so a delay or a fault can wrap the model's normal work.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace welm::standin {

struct StandinReply {
  enum class Fault {
    none,
    hang,            // hold the request until releaseHeld() or stop, then answer
    dropConnection,  // send the status line (200 unless scripted) and part of the body, then close
    garbageBody,     // answer with bytes that are not JSON (status 200 unless scripted)
    unknownKeys,     // add unknown keys to the JSON object of the answer
  };

  std::optional<int> status;        // empty: the model's status
  std::optional<std::string> body;  // empty: the model's body (the model still runs)
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  Fault fault = Fault::none;
  // Hold the request until this many requests of the route are held at once (a barrier).
  int barrier = 0;

  static StandinReply answer(int status, std::string body, std::string contentType = "application/json") {
    StandinReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
  }
  static StandinReply withFault(Fault fault) {
    StandinReply reply;
    reply.fault = fault;
    return reply;
  }
  static StandinReply delayed(std::chrono::milliseconds delay) {
    StandinReply reply;
    reply.delay = delay;
    return reply;
  }
  static StandinReply heldUntil(int count) {
    StandinReply reply;
    reply.barrier = count;
    return reply;
  }
};

}  // namespace welm::standin
