/*
 * Tracks recordings in two maps keyed by local id and moves an id from queued to admitted, so an
 * accepted recording is not queued again. Queries and changes touch only the maps in memory, while
 * decode and encode carry them from and to JSON. Starting from an empty ledger, these methods keep
 * an id out of both maps at once; decode does not check for that.
 */
#include "KVZCore/Upload/UploadLedger.h"

namespace kvz {

namespace {

using TextMap = std::map<std::string, std::string, std::less<>>;

std::optional<std::string> lookup(const TextMap& map, std::string_view key) {
  // The map's transparent comparator lets find take a string_view without building a string first.
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

TextMap decodeMap(const JsonObjectReader& reader, std::string_view key) {
  const Json& object = reader.require(key);
  const std::string path = reader.pathOf(key);
  json::requireObject(object, path);
  TextMap out;
  // A value that is not a string, null included, throws with a path such as "queued.s-1".
  for (const auto& [name, value] : object.items()) out.emplace(name, json::readString(value, json::childPath(path, name)));
  return out;
}

}  // namespace

std::string UploadLedger::EnqueueBlock::describe() const {
  const char* label = kind_ == Kind::alreadyAdmitted ? "alreadyAdmitted(recordingId: \"" : "alreadyQueued(fileName: \"";
  return label + value_ + "\")";
}

std::optional<UploadLedger::EnqueueBlock> UploadLedger::check(std::string_view localId) const {
  // Asked first, so an id present in both maps reports its backend id.
  if (auto id = recordingId(localId)) return EnqueueBlock::alreadyAdmitted(std::move(*id));
  if (auto name = fileName(localId)) return EnqueueBlock::alreadyQueued(std::move(*name));
  return std::nullopt;
}

std::optional<std::string> UploadLedger::recordingId(std::string_view localId) const { return lookup(admitted, localId); }

std::optional<std::string> UploadLedger::fileName(std::string_view localId) const { return lookup(queued, localId); }

bool UploadLedger::canEnqueue(std::string_view localId) const {
  return !admitted.contains(localId) && !queued.contains(localId);
}

void UploadLedger::markQueued(std::string_view localId, std::string_view fileName) {
  // A late call after admission must not bring the queued entry back.
  if (admitted.contains(localId)) return;
  queued.insert_or_assign(std::string(localId), std::string(fileName));
}

void UploadLedger::markAdmitted(std::string_view localId, std::string_view recordingId) {
  admitted.insert_or_assign(std::string(localId), std::string(recordingId));
  forget(localId);
}

void UploadLedger::forget(std::string_view localId) {
  if (const auto it = queued.find(localId); it != queued.end()) queued.erase(it);
}

UploadLedger UploadLedger::decode(const Json& value) {
  const JsonObjectReader reader(value);
  UploadLedger ledger;
  ledger.admitted = decodeMap(reader, "admitted");
  ledger.queued = decodeMap(reader, "queued");
  return ledger;
}

UploadLedger UploadLedger::decodeText(std::string_view bytes) { return decode(json::parse(bytes)); }

Json UploadLedger::encode() const {
  Json out = Json::object();
  // Both objects exist before the loops, so an empty map is written as {} and decode, which
  // requires both keys, can read it.
  out["admitted"] = Json::object();
  out["queued"] = Json::object();
  for (const auto& [id, recording] : admitted) out["admitted"][id] = recording;
  for (const auto& [id, name] : queued) out["queued"][id] = name;
  return out;
}

std::string UploadLedger::serialize() const { return json::serialize(encode()); }

}  // namespace kvz
