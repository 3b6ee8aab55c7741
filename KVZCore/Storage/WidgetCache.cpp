#include "KVZCore/Storage/WidgetCache.h"

namespace kvz {

std::optional<WidgetCache> WidgetCache::load(const DefaultsStore* store) {
  if (store == nullptr) return std::nullopt;
  const std::optional<std::string> bytes = store->data(storageKey);
  if (!bytes) return std::nullopt;
  try {
    return wire::decodeBytes<WidgetCache>(*bytes);
  } catch (const JsonDecodeError&) {
    // A cache that no longer decodes is as good as none; the next save replaces it.
    return std::nullopt;
  }
}

void WidgetCache::save(DefaultsStore* store) const {
  if (store == nullptr) return;
  std::string bytes;
  try {
    bytes = json::serialize(wire::encode(*this));
  } catch (const JsonEncodeError&) {
    // Only a non-finite number gets here; the earlier snapshot stays.
    return;
  }
  store->setData(storageKey, bytes);
}

}  // namespace kvz
