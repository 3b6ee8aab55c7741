#pragma once
// Shared set-up of the notes suites: a stand-in backend with notes of our own, a client signed in
// to it, and waits that keep the event loop running.
#include <chrono>
#include <functional>
#include <string>

#include <QTest>

#include "KVZCore/Wire/JsonCodec.h"
#include "Platform/DetachedTask.h"
#include "StandinServer.h"

namespace welm::test {

// Runs the event loop until `done` holds or the limit passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// Lets queued work run for a moment, for checks that something did not happen.
inline void settle(int turns = 20) {
  for (int turn = 0; turn < turns; ++turn) QTest::qWait(5);
}

// Waits, with the event loop running (the client sends from it), until the stand-in holds requests.
inline bool held(const standin::StandinServer& server, int count) {
  return eventually([&] { return server.heldCount() >= count; });
}

// A note of the stand-in with this id and title, its transcript the seed's.
inline kvz::Json putNote(standin::StandinServer& server, const std::string& id, const std::string& title,
                         double createdAt = 1700000000.0) {
  kvz::Json note = *server.model().note("note-seed");
  note["id"] = id;
  note["title"] = title;
  note["createdAt"] = createdAt;
  note["updatedAt"] = createdAt;
  const kvz::Json transcript{{"segments", kvz::Json::array({kvz::Json{{"start", 0.5},
                                                                      {"end", 2.75},
                                                                      {"text", "안녕하세요"},
                                                                      {"speaker", "1A"}}})}};
  server.model().putNote(note, transcript);
  return note;
}

}  // namespace welm::test
