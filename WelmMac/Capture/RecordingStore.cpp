#include "Capture/RecordingStore.h"

#include "PathComponent.h"
#include "Platform/AtomicFile.h"

namespace welm {

void RecordingStore::writeManifest(const kvz::RecordingManifest& manifest,
                                   const std::filesystem::path& sessionDirectory) {
  // Encode first: a manifest that cannot be encoded must not touch the disk at all.
  const std::string bytes = kvz::RecordingManifest::encodeJSON(manifest);
  const auto target = sessionDirectory / std::string(kvz::path_component::kManifestFileName);
  const auto result = AtomicFile::write(target, bytes, kManifestTempName);
  if (!result) throw WriteError("manifest write failed in " + sessionDirectory.string() + ": " + result.error);
}

}  // namespace welm
