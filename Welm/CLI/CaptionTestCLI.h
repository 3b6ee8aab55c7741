#pragma once
// "--caption-test": records a real session for some seconds with live captions on both channels,
// optionally plays a file and speaks a sentence so there is something to caption, optionally cleans
// the final lines in chunks against a backend ("--cleanup-base"), then reports when each caption
// line first appeared and what the panel's cleaned section would show (standard output) and, with
// "--json-out", a JSON file. A non-empty WELM_LIVE_CLEANUP_TEST_TOKEN is the cleanup client's
// bearer token; it is never printed. Main thread, inside a QCoreApplication.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/CLIArguments.h"
#include "KVZCore/Captions/CaptionFeed.h"
#include "KVZCore/Captions/CaptionSpeaker.h"
#include "KVZCore/Captions/CleanedPanelView.h"
#include "KVZCore/Wire/JsonCodec.h"

namespace welm {

class CaptionTestCLI {
 public:
  CaptionTestCLI() = delete;

  static constexpr const char* usage =
      "usage: --caption-test <seconds> [--locale en-US] [--say <text>] [--play <file>] [--say-delay <s>]";

  struct Options {
    double seconds = 0;
    std::optional<std::string> locale;  // as given; checked against the engine's languages
    std::optional<std::string> say;  // none: a default sentence in the captions' language
    std::optional<std::string> play;
    double sayDelay = 0;
    std::optional<std::string> cleanupBase;  // "--cleanup-base" when its value reads as a URL
    double cleanupEvery = 20;               // seconds between chunks; above zero
    bool cleanupRequested = false;          // a cleanup base and no "--no-cleanup"
    std::optional<std::string> jsonOut;
  };

  // One caption line seen while recording.
  struct Observed {
    kvz::CaptionSpeaker speaker = kvz::CaptionSpeaker::me;
    std::string text;
    double firstSeen = 0;
    double lastSeen = 0;
    bool wasFinalized = false;
  };
  // By the feed's line id; never pruned.
  using ObservedLines = std::map<std::int64_t, Observed>;

  // What the report states.
  struct Findings {
    std::string locale;
    double seconds = 0;
    std::vector<Observed> lines;  // earliest first
    std::string systemAudio;
    double micSilenceSeconds = 0;
    double farSideSilenceSeconds = 0;
    std::optional<std::string> failure;
    bool cleanupEnabled = false;
    bool onDeviceAvailable = false;
    std::vector<std::string> cleanupOutcomes;  // in order; a flush's as "flush:<outcome>"
    kvz::CleanedPanelView cleaned;          // the cleanup's final view
  };

  static constexpr const char* tokenVariable = "WELM_LIVE_CLEANUP_TEST_TOKEN";

  // The whole command line in; 0 when a line was observed, 1 when none was, 2 for a usage error,
  // captions that cannot run here or a recording that did not start.
  static int run(const cli::Arguments& arguments);

  // None for a usage error: no "--caption-test", nothing after it, seconds that are not a finite
  // number, or "--locale" without a value.
  static std::optional<Options> parse(const cli::Arguments& arguments);

  // The language to caption in: the supported identifier `given` names in any of its spellings
  // ("en", "en_US", any case), or without `given` the installed one the user's languages pick.
  // None when `given` names no supported language.
  static std::optional<std::string> chosenLocale(const std::optional<std::string>& given,
                                                 const std::vector<std::string>& supported,
                                                 const std::vector<std::string>& installed,
                                                 const std::vector<std::string>& preferred);

  // "caption-test: " + message, then "  key: value" per detail, on standard error; returns 2.
  static int fail(const std::string& message, const std::vector<std::pair<std::string, std::string>>& details = {});

  // One poll at `t` seconds: new lines are added, changed texts update lastSeen, a final line
  // marks its record finalized for good.
  static void poll(ObservedLines& observed, const kvz::CaptionFeed& feed, double t);
  // After the stop: texts and final marks of lines already observed; no new lines.
  static void mergeFinal(ObservedLines& observed, const kvz::CaptionFeed& feed);
  static std::vector<Observed> earliestFirst(const ObservedLines& observed);

  static std::string report(const Findings& findings);
  static kvz::Json jsonReport(const Findings& findings);
};

}  // namespace welm
