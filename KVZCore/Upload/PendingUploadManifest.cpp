/*
 * Converts a pending upload between its struct and JSON forms and compares two of them. decodeText
 * and serialize add text parsing and writing around decode and encode. A new field has to go into
 * decode, encode and operator== alike, or it gets lost on a rewrite or ignored in comparisons.
 */
#include "KVZCore/Upload/PendingUploadManifest.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

namespace {

// Two absent texts are equal, but an absent and an empty one are not. Canonical equivalence makes
// a precomposed "é" equal to "e" plus a combining accent.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return text::canonicallyEqual(*a, *b);
}

// Leaves the key out when there is no value instead of writing null; decode treats both alike.
template <class T>
void putIfSet(Json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

}  // namespace

// Fields are read in this order, so with several faults the exception reports the one that comes
// first here, not the first in the JSON text.
PendingUploadManifest PendingUploadManifest::decode(const Json& value) {
  const JsonObjectReader r(value);
  PendingUploadManifest m;
  m.fileName = r.string("fileName");
  m.durationMin = r.number("durationMin");
  m.source = r.string("source");
  m.createdAt = r.number("createdAt");
  m.meetingType = r.optionalString("meetingType");
  m.userId = r.optionalString("userId");
  m.recordingId = r.optionalString("recordingId");
  m.uploadDone = r.optionalBoolean("uploadDone").value_or(false);
  m.capturedMin = r.optionalNumber("capturedMin");
  m.lostSegments = r.optionalInteger("lostSegments");
  m.lastFailure = r.optionalString("lastFailure");
  m.context = r.optionalString("context");
  m.meetingMeta = r.optionalString("meetingMeta");
  return m;
}

PendingUploadManifest PendingUploadManifest::decodeText(std::string_view bytes) { return decode(json::parse(bytes)); }

Json PendingUploadManifest::encode() const {
  Json out = Json::object();
  out["fileName"] = fileName;
  out["durationMin"] = json::number(durationMin, "durationMin");
  out["source"] = source;
  out["createdAt"] = json::number(createdAt, "createdAt");
  putIfSet(out, "meetingType", meetingType);
  putIfSet(out, "userId", userId);
  putIfSet(out, "recordingId", recordingId);
  out["uploadDone"] = uploadDone;
  // Goes through json::number rather than putIfSet, so that a non-finite value is refused under
  // its own key name, as with the two required numbers.
  if (capturedMin) out["capturedMin"] = json::number(*capturedMin, "capturedMin");
  putIfSet(out, "lostSegments", lostSegments);
  putIfSet(out, "lastFailure", lastFailure);
  putIfSet(out, "context", context);
  putIfSet(out, "meetingMeta", meetingMeta);
  return out;
}

std::string PendingUploadManifest::serialize() const { return json::serialize(encode()); }

// The doubles compare with plain ==, without tolerance, so a manifest holding a NaN does not even
// equal itself.
bool operator==(const PendingUploadManifest& a, const PendingUploadManifest& b) {
  return text::canonicallyEqual(a.fileName, b.fileName) && a.durationMin == b.durationMin &&
         text::canonicallyEqual(a.source, b.source) && a.createdAt == b.createdAt &&
         sameText(a.meetingType, b.meetingType) && sameText(a.userId, b.userId) &&
         sameText(a.recordingId, b.recordingId) && a.uploadDone == b.uploadDone && a.capturedMin == b.capturedMin &&
         a.lostSegments == b.lostSegments && sameText(a.lastFailure, b.lastFailure) &&
         sameText(a.context, b.context) && sameText(a.meetingMeta, b.meetingMeta);
}

}  // namespace kvz
