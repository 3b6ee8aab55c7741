/*
 * Checks the three pieces of bookkeeping behind the upload queue: file names, per-recording
 * manifests and the ledger. The naming cases turn a queue file name into a local id and back, and
 * refuse ids that would be unsafe in a path. The manifest cases write a record to JSON text, read
 * it back and compare, then feed in malformed text that has to raise JsonDecodeError. The ledger
 * cases walk ids from unknown through queued to admitted. Each test builds its own values, so the
 * tests share no state and can run in any order.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Wire/JsonErrors.h"
#include "KVZCore/Upload/PendingUploadManifest.h"
#include "KVZCore/Upload/UploadLedger.h"
#include "KVZCore/Upload/UploadQueueNaming.h"

using kvz::Json;
using kvz::JsonDecodeError;
using kvz::PendingUploadManifest;
using kvz::UploadLedger;
using kvz::UploadQueueNaming;

namespace {

// An id is what remains after one "pending-" prefix and one ".m4a" suffix are removed, both
// matched with exact letter case. So "pending-x.m4a.m4a" gives "x.m4a", because the inner suffix
// belongs to the id. An id may contain dots, as in "a..b", but an id that is empty, ".", ".." or
// holds a slash gives nullopt.
TEST(UploadQueueNaming, LocalIdTable) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"pending-20240501-101500-AB12.m4a", "20240501-101500-AB12"},
      {"pending-x.m4a.m4a", "x.m4a"},
      {"pending-a..b.m4a", "a..b"},
      {"pending-.m4a", std::nullopt},
      {"Pending-x.m4a", std::nullopt},
      {"pending-x.M4A", std::nullopt},
      {"pending-x.m4a.json", std::nullopt},  // a manifest's own name
      {"x.m4a", std::nullopt},
      {"pending-", std::nullopt},
      {"pending-.m4", std::nullopt},
      {"", std::nullopt},
      // Ids reach paths (the session folder); these would leave the folder.
      {"pending-...m4a", std::nullopt},
      {"pending-..m4a", std::nullopt},
      {"pending-../x.m4a", std::nullopt},
      {"pending-a/b.m4a", std::nullopt},
      {"pending-/etc/passwd.m4a", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    // Names the row in a failure message, since the assertion below is shared by the whole table.
    SCOPED_TRACE(name);
    EXPECT_EQ(UploadQueueNaming::localId(name), expected);
  }
  EXPECT_EQ(UploadQueueNaming::fileName("ID-1"), "pending-ID-1.m4a");
  // Building a name and taking it apart must be inverse steps, otherwise a file queued under an id
  // could not be traced back to it.
  EXPECT_EQ(UploadQueueNaming::localId(UploadQueueNaming::fileName("ID-1")), "ID-1");
  EXPECT_EQ(UploadQueueNaming::manifestFileName("pending-ID-1.m4a"), "pending-ID-1.m4a.json");
  // The id check can also be called directly, without a file name around it, and has to refuse the
  // same ids that localId turns into nullopt.
  EXPECT_FALSE(UploadQueueNaming::isSafeLocalId(".."));
  EXPECT_FALSE(UploadQueueNaming::isSafeLocalId(""));
  EXPECT_TRUE(UploadQueueNaming::isSafeLocalId("20240501-101500-AB12"));
}

// Fills the fields with values that differ from a default manifest, which encodes as 0.0, 0.0 and
// false with no optionals. A field lost while encoding or decoding therefore shows up as a
// difference. Keep that property when adding a field.
PendingUploadManifest sampleManifest() {
  PendingUploadManifest m;
  m.fileName = "pending-A.m4a";
  m.durationMin = 1.5;
  m.source = "online";
  m.createdAt = 1714558500.25;
  m.meetingType = "general";
  m.userId = "u-1";
  m.recordingId = "r-9";
  m.uploadDone = true;
  m.capturedMin = 1.5;
  m.lostSegments = 2;
  m.lastFailure = "retryable";
  m.context = "ctx";
  // The metadata is a string that happens to contain JSON. It is stored as text, and a nested
  // object in its place is unreadable, as the strictness table below shows.
  m.meetingMeta = R"({"callId":"c"})";
  return m;
}

TEST(PendingUploadManifest, RoundTripsEveryField) {
  const PendingUploadManifest m = sampleManifest();
  EXPECT_EQ(PendingUploadManifest::decodeText(m.serialize()), m);

  PendingUploadManifest minimal;
  minimal.fileName = "pending-B.m4a";
  minimal.source = "online";
  const Json encoded = minimal.encode();
  // Unset optionals are left out; "uploadDone" is always written.
  EXPECT_EQ(encoded, Json::parse(R"({"fileName":"pending-B.m4a","durationMin":0.0,"source":"online",
                                     "createdAt":0.0,"uploadDone":false})"));
  // Keys that were left out must come back as unset optionals, not as empty strings or zeros, for
  // this comparison to hold.
  EXPECT_EQ(PendingUploadManifest::decode(encoded), minimal);
}

TEST(PendingUploadManifest, ReadingIsStrict) {
  struct Case {
    const char* json;
    bool readable;
  };
  // Unknown keys are ignored and null counts as unset for an optional, but a required key must be
  // present and not null. Types are not converted: 1 is no boolean, true is no number and "5" is
  // no timestamp. A whole number may be written as 2.0 for lostSegments, while 1.5 is refused
  // rather than rounded.
  const Case cases[] = {
      {R"({"fileName":"f","durationMin":1,"source":"online","createdAt":5})", true},
      {R"({"fileName":"f","durationMin":1,"source":"online","createdAt":5,"lostSegments":2.0,"extra":[1]})", true},
      {R"({"fileName":"f","durationMin":1,"source":"online","createdAt":5,"userId":null,"lastFailure":null})", true},
      {R"({"fileName":"f","durationMin":1,"source":"online","createdAt":5,"lostSegments":1.5})", false},
      {R"({"fileName":"f","durationMin":1,"source":"online","createdAt":"5"})", false},
      {R"({"fileName":"f","durationMin":1,"source":"online"})", false},
      {R"({"fileName":"f","durationMin":1,"source":"online","createdAt":5,"uploadDone":1})", false},
      {R"({"fileName":"f","durationMin":true,"source":"online","createdAt":5})", false},
      {R"({"fileName":"f","durationMin":1,"source":"online","createdAt":5,"meetingMeta":{"a":1}})", false},
      {R"({"fileName":null,"durationMin":1,"source":"online","createdAt":5})", false},
      {R"([1,2])", false},
      {R"(not json)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.readable) {
      EXPECT_NO_THROW(PendingUploadManifest::decodeText(c.json));
    } else {
      // Malformed JSON, a wrong root type and a bad field all surface as the same exception type,
      // so a caller needs one handler.
      EXPECT_THROW(PendingUploadManifest::decodeText(c.json), JsonDecodeError);
    }
  }
}

TEST(PendingUploadManifest, NullOrMissingUploadDoneReadsFalseAndIsWrittenBack) {
  for (const char* json : {R"({"fileName":"f","durationMin":1,"source":"online","createdAt":5,"uploadDone":null})",
                           R"({"fileName":"f","durationMin":1,"source":"online","createdAt":5})"}) {
    SCOPED_TRACE(json);
    const auto m = PendingUploadManifest::decodeText(json);
    EXPECT_FALSE(m.uploadDone);
    // Reading is lenient here but writing is not: the key reappears as an explicit false, so null
    // does not survive a read and write.
    EXPECT_EQ(m.encode().at("uploadDone"), Json(false));
  }
}

// JSON has no notation for NaN or infinity, so writing must fail instead of storing a value that
// the strict reader could not take back.
TEST(PendingUploadManifest, NonFiniteNumbersCannotBeWritten) {
  PendingUploadManifest m = sampleManifest();
  m.durationMin = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(m.serialize(), kvz::JsonEncodeError);
  // Starts again from a finite manifest; otherwise the NaN left in durationMin would cause the
  // throw and capturedMin would go untested.
  m = sampleManifest();
  m.capturedMin = std::numeric_limits<double>::infinity();
  EXPECT_THROW(m.serialize(), kvz::JsonEncodeError);
}

TEST(PendingUploadManifest, EqualityCoversEveryField) {
  const PendingUploadManifest base = sampleManifest();
  EXPECT_EQ(base, sampleManifest());
  // Text compares by Unicode canonical equivalence. One precomposed é and an e followed by a
  // combining accent differ in bytes, yet the manifests count as equal.
  PendingUploadManifest composed = base;
  composed.context = "caf\u00e9";
  PendingUploadManifest decomposed = base;
  decomposed.context = "cafe\u0301";
  EXPECT_EQ(composed, decomposed);

  // Each step changes one field and then restores the base, so an inequality can come from that
  // field alone.
  PendingUploadManifest other = base;
  other.lostSegments.reset();
  EXPECT_NE(other, base);
  other = base;
  other.uploadDone = false;
  EXPECT_NE(other, base);
  other = base;
  other.meetingMeta.reset();
  EXPECT_NE(other, base);
  other = base;
  other.durationMin = std::nan("");
  // NaN is unequal to itself, so a manifest holding one differs even from itself. A shortcut that
  // compares addresses first would break this.
  EXPECT_NE(other, other);
}

// Both maps are required, each must be an object, and its values must be strings. Empty text is an
// error too, not an empty ledger.
TEST(UploadLedger, ReadingNeedsBothMapsOfStrings) {
  EXPECT_THROW(UploadLedger::decodeText(R"({"admitted":{"a":"r"}})"), JsonDecodeError);
  EXPECT_THROW(UploadLedger::decodeText(R"({"admitted":{},"queued":{"a":1}})"), JsonDecodeError);
  EXPECT_THROW(UploadLedger::decodeText(R"({"admitted":[],"queued":{}})"), JsonDecodeError);
  EXPECT_THROW(UploadLedger::decodeText(""), JsonDecodeError);
  const auto ledger = UploadLedger::decodeText(R"({"admitted":{"a":"r"},"queued":{"b":"pending-b.m4a"},"x":1})");
  EXPECT_EQ(ledger.recordingId("a"), "r");
  EXPECT_EQ(ledger.fileName("b"), "pending-b.m4a");
  EXPECT_EQ(UploadLedger::decodeText(ledger.serialize()), ledger);
  // An empty ledger still writes both keys, because the reader refuses text that lacks either one.
  EXPECT_EQ(UploadLedger().encode(), Json::parse(R"({"admitted":{},"queued":{}})"));
}

TEST(UploadLedger, ChangesFollowTheLifeOfARecording) {
  using Block = UploadLedger::EnqueueBlock;
  // The steps below build on one ledger, so their order matters: later checks rely on "a" and "c"
  // having been admitted earlier.
  UploadLedger ledger;
  EXPECT_TRUE(ledger.canEnqueue("a"));
  EXPECT_EQ(ledger.check("a"), std::nullopt);

  ledger.markQueued("a", "pending-a.m4a");
  EXPECT_EQ(ledger.check("a"), Block::alreadyQueued("pending-a.m4a"));
  EXPECT_FALSE(ledger.canEnqueue("a"));
  // Queueing an id again is not refused by markQueued itself; the newer file name replaces the
  // older. Callers that want to avoid this ask canEnqueue first.
  ledger.markQueued("a", "pending-a2.m4a");
  EXPECT_EQ(ledger.fileName("a"), "pending-a2.m4a");

  ledger.markAdmitted("a", "r-1");
  EXPECT_EQ(ledger.check("a"), Block::alreadyAdmitted("r-1"));
  // Admission removes the id from the queued map, so its old file name is gone.
  EXPECT_EQ(ledger.fileName("a"), std::nullopt);

  // Queued again after admission: nothing changes.
  const UploadLedger before = ledger;
  ledger.markQueued("a", "pending-a.m4a");
  EXPECT_EQ(ledger, before);

  // forget never unblocks an admitted recording.
  ledger.forget("a");
  EXPECT_EQ(ledger.check("a"), Block::alreadyAdmitted("r-1"));

  // Admitted without ever being queued: the queued map is left as it was.
  ledger.markQueued("b", "pending-b.m4a");
  ledger.markAdmitted("c", "r-3");
  EXPECT_EQ(ledger.recordingId("c"), "r-3");
  EXPECT_EQ(ledger.fileName("b"), "pending-b.m4a");

  // Both maps hold the id (a hand-edited file): admitted wins.
  ledger.queued["c"] = "pending-c.m4a";
  EXPECT_EQ(ledger.check("c"), Block::alreadyAdmitted("r-3"));
  // Unlike "a", the id "b" was merely queued, so forgetting it makes it free to enqueue again.
  ledger.forget("b");
  EXPECT_TRUE(ledger.canEnqueue("b"));
}

TEST(UploadLedger, BlocksDescribeThemselvesForTheLog) {
  using Block = UploadLedger::EnqueueBlock;
  EXPECT_EQ(Block::alreadyAdmitted("r-1").describe(), R"(alreadyAdmitted(recordingId: "r-1"))");
  EXPECT_EQ(Block::alreadyQueued("pending-a.m4a").describe(), R"(alreadyQueued(fileName: "pending-a.m4a"))");
  // The same text under a different kind of block must not compare equal.
  EXPECT_NE(Block::alreadyAdmitted("x"), Block::alreadyQueued("x"));
}

}  // namespace
