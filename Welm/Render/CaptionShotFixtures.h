#pragma once
// The render mode's caption fixtures: sample lines of one short Korean meeting, fed through the
// caption feed and the cleaned-transcript rules the application uses, so a change of those rules
// shows in the pictures.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "KVZCore/Captions/CaptionFeed.h"
#include "KVZCore/Captions/CleanedPanelView.h"
#include "KVZCore/Captions/CleanupSource.h"

namespace welm::CaptionShotFixtures {

// Me, far side, me, far side.
extern const std::vector<std::string_view> finalLines;
// My half-finished sentence after them.
extern const std::string_view volatileLine;
extern const std::string_view serverSummary;
extern const std::string_view onDeviceSummary;
extern const std::string_view mixedSummary;
extern const std::string_view longMeetingSummary;

using Item = std::tuple<kvz::CaptionSpeaker, std::string, kvz::CleanupSource>;

// A six-line feed given the four final lines.
kvz::CaptionFeed finalFeed();
// The final feed and then my volatile line.
kvz::CaptionFeed volatileFeed();
// Six utterances of ten to fifteen seconds each, as a recognizer gives them, the last one still
// volatile: each wraps to several rows at the panel's width.
kvz::CaptionFeed longLinesFeed();

// Appends each item on its own to a transcript that starts empty, carrying paragraphs and the next
// id forward; not working.
kvz::CleanedPanelView cleanedView(const std::vector<Item>& items, std::optional<std::string> summary,
                                  bool summaryOnDevice);
kvz::CleanedPanelView serverCleaned();
kvz::CleanedPanelView onDeviceCleaned();
kvz::CleanedPanelView mixedCleaned();
// Eight alternating items, so eight paragraphs, more than the panel shows.
kvz::CleanedPanelView longMeetingView();

}  // namespace welm::CaptionShotFixtures
