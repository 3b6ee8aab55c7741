#pragma once
// One whole meeting note, as the note request and the speaker-rename request return it.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KVZCore/Wire/ActionItem.h"
#include "KVZCore/Wire/Speaker.h"
#include "KVZCore/Wire/SpeakerSample.h"
#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct NoteDetail {
  // One generated section of the note.
  struct Preset {
    std::string type;  // "basic" holds the fallback summary
    bool generated = false;
    std::optional<std::string> markdown;

    // Two presets of one type share it.
    const std::string& identity() const { return type; }

    friend bool operator==(const Preset& a, const Preset& b) { return wire::equal(a, b); }

    static constexpr auto wireFields() {
      return std::tuple{wire::field("type", &Preset::type),
                        wire::field("generated", &Preset::generated),
                        wire::field("markdown", &Preset::markdown)};
    }
  };

  std::string id;
  std::string title;
  std::optional<std::string> summary;  // Markdown
  std::optional<std::vector<Preset>> presets;
  std::vector<ActionItem> actionItems;  // the key is required; the list may be empty
  bool transcriptHidden = false;
  std::optional<std::string> recordingId;
  std::optional<double> createdAt;  // seconds since 1970
  std::optional<double> updatedAt;
  std::optional<std::vector<Speaker>> speakers;
  std::optional<std::string> workspaceId;
  std::optional<std::string> visibility;
  std::optional<std::string> ownerUserId;
  std::optional<std::vector<std::string>> participantUserIds;
  std::optional<std::vector<SpeakerSample>> speakerSamples;  // their order is the speakers' order
  std::optional<std::vector<std::string>> nameSuggestions;
  std::optional<bool> canEdit;  // the server's verdict, when it gives one

  const std::string& identity() const { return id; }

  friend bool operator==(const NoteDetail& a, const NoteDetail& b) { return wire::equal(a, b); }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("id", &NoteDetail::id),
                      wire::field("title", &NoteDetail::title),
                      wire::field("summary", &NoteDetail::summary),
                      wire::field("presets", &NoteDetail::presets),
                      wire::field("actionItems", &NoteDetail::actionItems),
                      wire::field("transcriptHidden", &NoteDetail::transcriptHidden),
                      wire::field("recordingId", &NoteDetail::recordingId),
                      wire::field("createdAt", &NoteDetail::createdAt),
                      wire::field("updatedAt", &NoteDetail::updatedAt),
                      wire::field("speakers", &NoteDetail::speakers),
                      wire::field("workspaceId", &NoteDetail::workspaceId),
                      wire::field("visibility", &NoteDetail::visibility),
                      wire::field("ownerUserId", &NoteDetail::ownerUserId),
                      wire::field("participantUserIds", &NoteDetail::participantUserIds),
                      wire::field("speakerSamples", &NoteDetail::speakerSamples),
                      wire::field("nameSuggestions", &NoteDetail::nameSuggestions),
                      wire::field("canEdit", &NoteDetail::canEdit)};
  }
};

}  // namespace kvz
