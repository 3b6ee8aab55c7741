/*
 * Maps a recording manifest to a JSON tree and back, with text serialization as a thin layer on
 * top. Writing and reading use the same keys, so a key changed on one side must change on the
 * other. Reading is strict for the id, start date, sample rate and channel count, and falls back
 * to defaults for the rest.
 */
#include "KVZCore/Recording/RecordingManifest.h"

#include "KVZCore/Text/InternetDate.h"

namespace kvz {

namespace {

Date readDate(const Json& value, const std::string& keyPath) {
  // Parsing reports failure as an empty result; it becomes an error carrying the key path, so the
  // caller learns which date was bad.
  const auto date = internet_date::parse(json::readString(value, keyPath));
  if (!date) throw JsonDecodeError(keyPath, "expected a UTC date-time like 2024-01-31T09:00:00Z");
  return *date;
}

Json segmentJson(const RecordingManifest::Segment& segment) {
  Json out = Json::object();
  out["index"] = segment.index;
  out["file"] = segment.file;
  out["frames"] = segment.frames;
  out["finished"] = segment.finished;
  return out;
}

RecordingManifest::Segment readSegment(const Json& value, const std::string& keyPath) {
  const JsonObjectReader reader(value, keyPath);
  // The values fill Segment by position, so their order must follow the order of its fields.
  // Braced initializers run left to right, so the first bad key in this order is the one reported.
  return {reader.integer("index"), reader.string("file"), reader.integer("frames"), reader.boolean("finished")};
}

}  // namespace

Json RecordingManifest::toJson(const RecordingManifest& manifest) {
  Json out = Json::object();
  out["id"] = manifest.id;
  out["startedAt"] = internet_date::format(manifest.startedAt);
  out["sampleRate"] = json::number(manifest.sampleRate, "sampleRate");
  out["channelCount"] = manifest.channelCount;
  out["segmentSeconds"] = json::number(manifest.segmentSeconds, "segmentSeconds");
  Json segments = Json::array();
  for (const Segment& segment : manifest.segments) segments.push_back(segmentJson(segment));
  out["segments"] = std::move(segments);
  // An absent finish date leaves the key out, and fromJson then finds no key and keeps the field
  // empty, which recovery takes as an unfinished session.
  if (manifest.finishedAt) out["finishedAt"] = internet_date::format(*manifest.finishedAt);
  if (manifest.finalFile) out["finalFile"] = *manifest.finalFile;
  out["silenceFramesByChannel"] = manifest.silenceFramesByChannel;
  return out;
}

RecordingManifest RecordingManifest::fromJson(const Json& value) {
  const JsonObjectReader reader(value);
  RecordingManifest manifest;
  manifest.id = reader.string("id");
  manifest.startedAt = readDate(reader.require("startedAt"), reader.pathOf("startedAt"));
  manifest.sampleRate = reader.number("sampleRate");
  manifest.channelCount = reader.integer("channelCount");
  // A missing key reads as 60 seconds, the same default as the struct's own.
  manifest.segmentSeconds = reader.optionalNumber("segmentSeconds").value_or(60);
  manifest.segments = reader.optionalArray("segments", readSegment).value_or(std::vector<Segment>{});
  if (const Json* finished = reader.find("finishedAt")) manifest.finishedAt = readDate(*finished, reader.pathOf("finishedAt"));
  manifest.finalFile = reader.optionalString("finalFile");
  // Without the key both channels count as having no silence; a stored array is taken at whatever
  // length it has.
  manifest.silenceFramesByChannel = reader.optionalArray("silenceFramesByChannel", json::readInteger)
                                        .value_or(std::vector<std::int64_t>{0, 0});
  return manifest;
}

std::string RecordingManifest::encodeJSON(const RecordingManifest& manifest) {
  return json::serialize(toJson(manifest), /*pretty=*/true);
}

RecordingManifest RecordingManifest::decodeJSON(std::string_view bytes) { return fromJson(json::parse(bytes)); }

}  // namespace kvz
