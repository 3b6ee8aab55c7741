#include "KVZCore/Detection/DetectorSettings.h"

#include <cmath>
#include <limits>
#include <string>

#include "KVZCore/Wire/JsonCodec.h"

namespace kvz {

DetectorSettings DetectorSettings::decode(std::string_view bytes) {
  const Json value = json::parse(bytes);
  const JsonObjectReader reader(value);
  DetectorSettings out;
  out.calendarEnabled = reader.boolean("calendarEnabled");
  out.micInUseEnabled = reader.boolean("micInUseEnabled");
  out.endOfCallEnabled = reader.boolean("endOfCallEnabled");
  out.calendarLeadSeconds = reader.number("calendarLeadSeconds");
  out.calendarGraceSeconds = reader.number("calendarGraceSeconds");
  out.silenceSeconds = reader.number("silenceSeconds");
  const double threshold = reader.number("silenceThreshold");
  if (std::fabs(threshold) > std::numeric_limits<float>::max()) {
    throw JsonDecodeError("silenceThreshold", "number does not fit a 32-bit float");
  }
  out.silenceThreshold = static_cast<float>(threshold);
  return out;
}

std::string DetectorSettings::encode() const {
  Json out = Json::object();
  out["calendarEnabled"] = calendarEnabled;
  out["micInUseEnabled"] = micInUseEnabled;
  out["endOfCallEnabled"] = endOfCallEnabled;
  out["calendarLeadSeconds"] = json::number(calendarLeadSeconds, "calendarLeadSeconds");
  out["calendarGraceSeconds"] = json::number(calendarGraceSeconds, "calendarGraceSeconds");
  out["silenceSeconds"] = json::number(silenceSeconds, "silenceSeconds");
  out["silenceThreshold"] = json::number(static_cast<double>(silenceThreshold), "silenceThreshold");
  return json::serialize(out);
}

DetectorSettings DetectorSettings::load(const DefaultsStore* store) {
  if (store == nullptr) return {};
  const auto bytes = store->data(storageKey);
  if (!bytes) return {};
  try {
    return decode(*bytes);
  } catch (const JsonDecodeError&) {
    // Unreadable or incomplete: as if nothing were stored; the bytes stay until the next save.
    return {};
  }
}

void DetectorSettings::save(DefaultsStore* store) const {
  if (store == nullptr) return;
  std::string bytes;
  try {
    bytes = encode();
  } catch (const JsonEncodeError&) {
    return;
  }
  store->setData(storageKey, bytes);
}

}  // namespace kvz
