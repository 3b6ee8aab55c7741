/*
 * Measures live captions end to end: it records for a given time while test audio sounds, and
 * reports how long each caption line took to appear. run() drives it all from the main loop: it
 * sees to the locale's model, connects the capture engine's samples to the caption controller, and
 * lets a timer poll the caption feed into one map keyed by line id. After the recording a last
 * merge updates the lines already in that map, and the result goes to standard output as text and,
 * on request, to a JSON file. The status is 0 with at least one line, 1 with none, and 2 when the
 * test could not start.
 */
#include "CLI/CaptionTestCLI.h"

#include <QCoroTask>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "CLI/CaptionTestAudio.h"
#include "CLI/MainLoopWait.h"
#include "Capture/CaptureEngine.h"
#include "Capture/SoundServer/SoundServerSources.h"
#include "Captions/CaptionSpeechEngine.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/PocketSphinxBackend.h"
#include "KVZCore/Captions/MacCaptionCopy.h"
#include "KVZCore/Captions/MacCaptionLocale.h"
#include "KVZCore/Wire/WireEnum.h"

namespace welm {

namespace {

constexpr const char* kDefaultSay =
    "안녕하세요. 실시간 자막 테스트입니다. 오늘 회의에서는 맥 앱의 자막을 확인합니다.";
constexpr double kPollSeconds = 0.05;
constexpr double kDownloadLimitSeconds = 120;
constexpr double kAfterStopSeconds = 1.5;

void printToStandardError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// A number flag's value; absent, unreadable or not finite gives the default.
double numberAfter(std::string_view flag, const cli::Arguments& arguments, double fallback) {
  const auto text = cli::argumentAfter(flag, arguments);
  const auto value = text ? cli::parseDouble(*text) : std::nullopt;
  return value && std::isfinite(*value) ? *value : fallback;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

bool containsIgnoringCase(const std::vector<std::string>& ids, const std::string& id) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& each) {
    return QString::fromStdString(each).compare(QString::fromStdString(id), Qt::CaseInsensitive) == 0;
  });
}

// Pads to `width` characters (not bytes) on the right.
std::string padded(std::string_view text, int width) {
  // QString counts UTF-16 units, so a Hangul syllable is one character here although it takes
  // three bytes in UTF-8. A two-syllable label padded to 3 therefore gets one space, where
  // counting bytes would give none. Longer text is returned uncut.
  const auto characters = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size();
  return std::string(text) + std::string(static_cast<std::size_t>(std::max<qsizetype>(0, width - characters)), ' ');
}

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The result slot is shared and passed by value, so the suspended coroutine keeps it alive by
// itself. It stays empty until the list arrives, which lets the waiting side tell "no locales"
// from "not delivered yet".
QCoro::Task<> deliverLocales(std::shared_ptr<SpeechBackend> backend, bool installed,
                             std::shared_ptr<std::optional<std::vector<std::string>>> into) {
  auto listing = installed ? CaptionSpeechEngine::installedLocaleIDs(std::move(backend))
                           : CaptionSpeechEngine::supportedLocaleIDs(std::move(backend));
  *into = co_await std::move(listing);
}

// Runs the main loop until the locale list has been delivered.
std::vector<std::string> localesOnMainLoop(const std::shared_ptr<SpeechBackend>& backend, bool installed) {
  auto result = std::make_shared<std::optional<std::vector<std::string>>>();
  deliverLocales(backend, installed, result);
  // The 60 limits one pass, not the whole wait: the loop repeats until the slot is filled, because
  // the dereference after it needs a value.
  while (!cli::runMainLoopUntil(60, [&] { return result->has_value(); })) {
  }
  return **result;
}

CaptureEngine::Options recordingOptions() {
  CaptureEngine::Options options;
  options.segmentSeconds = 60;
  options.voiceProcessing = true;
  options.sampleRate = 48000;
  options.bitRatePerChannel = 80000;
  options.safetyLagSeconds = 0.5;
  options.pumpIntervalSeconds = 0.08;
  options.monoSystemMixdown = true;
  options.syntheticSources = false;
  return options;
}

}  // namespace

// Only a missing, unreadable or non-finite number of seconds makes the parse fail; each other flag
// has a default or stays unset.
std::optional<CaptionTestCLI::Options> CaptionTestCLI::parse(const cli::Arguments& arguments) {
  const auto secondsText = cli::argumentAfter("--caption-test", arguments);
  const auto seconds = secondsText ? cli::parseDouble(*secondsText) : std::nullopt;
  // "inf" and "nan" read as numbers but would record forever or break the report.
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  Options options;
  options.seconds = *seconds;
  options.locale = cli::argumentAfter("--locale", arguments).value_or(std::string(kvz::MacCaptionLocale::defaultIdentifier));
  options.say = cli::argumentAfter("--say", arguments).value_or(kDefaultSay);
  options.play = cli::argumentAfter("--play", arguments);
  // With --play the sentence waits 16 seconds unless --say-delay says otherwise; without it the
  // default is 0. run() speaks at once for 0 and for negative values.
  options.sayDelay = numberAfter("--say-delay", arguments, options.play ? 16 : 0);
  const auto base = cli::argumentAfter("--cleanup-base", arguments);
  const QUrl url = base ? QUrl(QString::fromStdString(*base), QUrl::StrictMode) : QUrl();
  // QUrl also accepts relative text such as "example" as valid, hence the separate test for a
  // scheme. --no-cleanup wins over a usable base.
  options.cleanupRequested = url.isValid() && !url.scheme().isEmpty() && !cli::hasFlag("--no-cleanup", arguments);
  options.jsonOut = cli::argumentAfter("--json-out", arguments);
  return options;
}

// Writes to standard error only, which leaves standard output to the report, and returns the
// status so that a caller can end with "return fail(...)".
int CaptionTestCLI::fail(const std::string& message, const std::vector<std::pair<std::string, std::string>>& details) {
  printToStandardError("caption-test: " + message);
  for (const auto& [key, value] : details) printToStandardError("  " + key + ": " + value);
  return 2;
}

void CaptionTestCLI::poll(ObservedLines& observed, const kvz::MacCaptionFeed& feed, double t) {
  for (const auto& line : feed.lines()) {
    const auto found = observed.find(line.id);
    if (found == observed.end()) {
      observed.emplace(line.id, Observed{line.speaker, line.text, t, t, !line.isVolatile});
      continue;
    }
    if (found->second.text != line.text) {
      found->second.text = line.text;
      found->second.lastSeen = t;
    }
    if (!line.isVolatile) found->second.wasFinalized = true;
  }
}

// Takes the last wording and final mark of lines that polling has already seen. A line that first
// appears after polling ended is left out, since it has no first sighting to report as latency;
// the times of known lines stay as they are.
void CaptionTestCLI::mergeFinal(ObservedLines& observed, const kvz::MacCaptionFeed& feed) {
  for (const auto& line : feed.lines()) {
    const auto found = observed.find(line.id);
    if (found == observed.end()) continue;
    found->second.text = line.text;
    if (!line.isVolatile) found->second.wasFinalized = true;
  }
}

std::vector<CaptionTestCLI::Observed> CaptionTestCLI::earliestFirst(const ObservedLines& observed) {
  std::vector<Observed> lines;
  for (const auto& [id, line] : observed) lines.push_back(line);
  // Lines first seen in the same poll carry the same time; the stable sort keeps them in the map's
  // order. Both reports read the first element as the first caption, so they depend on this
  // sorting.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Observed& a, const Observed& b) { return a.firstSeen < b.firstSeen; });
  return lines;
}

std::string CaptionTestCLI::report(const Findings& findings) {
  std::string out = "\nCAPTION LINES (latency = seconds from recording start to the line's FIRST appearance)\n";
  int finalized = 0;
  for (const auto& line : findings.lines) {
    out += "  " + formatted("%6.2f", line.firstSeen) + "s  " + padded(kvz::label(line.speaker), 3) + "  " +
           (line.wasFinalized ? "" : "[still volatile] ") + line.text + "\n";
    if (line.wasFinalized) ++finalized;
  }
  out += "\nfirst caption after " +
         (findings.lines.empty() ? std::string("never") : formatted("%.2f s", findings.lines.front().firstSeen)) +
         "\n";
  out += "lines " + std::to_string(findings.lines.size()) + ", finalized " + std::to_string(finalized) + "\n";
  out += "system audio " + findings.systemAudio + ", mic silence " + formatted("%.1f", findings.micSilenceSeconds) +
         "s, far-side silence " + formatted("%.1f", findings.farSideSilenceSeconds) + "s\n";
  if (findings.failure) out += "caption failure: " + *findings.failure + "\n";
  // Live cleanup is not part of this build, so its panel log (which it alone fills) never shows.
  return out;
}

kvz::Json CaptionTestCLI::jsonReport(const Findings& findings) {
  kvz::Json lines = kvz::Json::array();
  int finalized = 0;
  for (const auto& line : findings.lines) {
    lines.push_back({{"speaker", std::string(kvz::rawValue(line.speaker))},
                     {"label", std::string(kvz::label(line.speaker))},
                     {"latency", line.firstSeen},
                     {"final", line.wasFinalized},
                     {"text", line.text}});
    if (line.wasFinalized) ++finalized;
  }
  return {{"mode", "caption-test"},
          {"locale", findings.locale},
          {"seconds", findings.seconds},
          {"firstCaptionLatencySeconds", findings.lines.empty() ? -1.0 : findings.lines.front().firstSeen},
          {"lineCount", findings.lines.size()},
          {"finalizedCount", finalized},
          {"systemAudio", findings.systemAudio},
          {"failure", findings.failure.value_or("")},
          {"lines", lines},
          {"cleanup",
           {{"enabled", findings.cleanupEnabled},
            {"onDeviceAvailable", false},
            {"outcomes", kvz::Json::array()},
            {"summary", ""},
            {"summaryOnDevice", false},
            {"paragraphs", kvz::Json::array()}}}};
}

int CaptionTestCLI::run(const cli::Arguments& arguments) {
  const auto options = parse(arguments);
  if (!options) return fail(usage);
  auto backend = PocketSphinxBackend::shared();
  if (!backend->available()) {
    return fail("live captions need the PocketSphinx speech library and its US English model (" +
                PocketSphinxBackend::defaultModelDir() + "); this is " +
                QSysInfo::prettyProductName().toStdString());
  }
  if (options->cleanupRequested) printToStandardError("live cleanup is not available in this build; it stays off");

  LiveCaptionController captions(nullptr, backend);
  captions.settings().setEnabled(true);
  captions.settings().setLocaleIdentifier(options->locale);

  // The listings and a possible download turn the main loop before the recording starts, so their
  // time is not part of any latency.
  const auto installed = localesOnMainLoop(backend, true);
  const auto supported = localesOnMainLoop(backend, false);
  printToStandardError("locale " + options->locale + ", installed " + joined(installed, ",") + ", supported " +
                       std::to_string(supported.size()));
  if (!containsIgnoringCase(installed, options->locale)) {
    printToStandardError("model for " + options->locale + " is not installed, downloading\u2026");
    captions.downloadModel();
    // The wait ends when the download no longer reports a fraction or after 120 seconds, and the
    // test goes on in both cases.
    cli::runMainLoopUntil(kDownloadLimitSeconds, [&] { return !captions.downloadFraction().has_value(); });
  }

  std::unique_ptr<CaptureEngine> engine;
  std::string sessionID;
  try {
    engine = std::make_unique<CaptureEngine>(recordingOptions(), soundServerSources());
    // The sample callbacks are set before start(), so the first samples already have a receiver.
    // `captions` is declared before the engine and so outlives it, also when an exception leads
    // out of this function early.
    engine->onMicSamples = captions.micSamples();
    engine->onSystemSamples = captions.systemSamples();
    sessionID = engine->start(CaptureEngine::makeSessionID());
  } catch (const std::exception& error) {
    // The sound server lets the user's own programs record: there is no permission to ask.
    return fail(std::string("recording did not start: ") + error.what(), {{"micPermission", "authorized"}});
  }
  // Zero point of every latency. It is taken before captions.start(), so the time the captions
  // need to get going counts as well.
  const auto startedAt = std::chrono::steady_clock::now();
  const auto secondsSinceStart = [startedAt] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
  };

  captions.start();

  CaptionTestAudio audio;
  if (options->play) audio.play(*options->play);
  QTimer sayTimer;  // stopped with the recording, so a late sentence never starts after it
  sayTimer.setSingleShot(true);
  if (options->sayDelay > 0) {
    // The cap of 1e6 seconds gives 1,000,000,000 ms, which still fits the timer's int interval (at
    // most 2,147,483,647).
    sayTimer.setInterval(std::chrono::milliseconds(static_cast<std::int64_t>(std::min(options->sayDelay, 1e6) * 1000)));
    QObject::connect(&sayTimer, &QTimer::timeout, [&audio, &options] { audio.speak(options->say, options->locale); });
    sayTimer.start();
  } else {
    audio.speak(options->say, options->locale);
  }

  ObservedLines observed;
  QTimer pollTimer;
  // The interval of 50 ms is also the precision of the latencies: a line that appears just after a
  // tick is stamped about 0.05 s late.
  pollTimer.setInterval(std::chrono::milliseconds(static_cast<int>(kPollSeconds * 1000)));
  QObject::connect(&pollTimer, &QTimer::timeout,
                   [&] { poll(observed, captions.feed(), secondsSinceStart()); });
  pollTimer.start();

  printToStandardError("recording " + cli::decimalText(options->seconds) + "s into session " + sessionID +
                       ", captions in " + options->locale + "\u2026");
  // The timers and queued deliveries run inside this call; without a turning loop nothing would be
  // polled.
  cli::runMainLoopFor(options->seconds);

  pollTimer.stop();
  sayTimer.stop();
  // Failure, statistics and system audio state are read before anything is told to stop, so they
  // describe the running recording and not its shutdown.
  const auto failure = captions.failure();
  const auto stats = engine->stats();
  const std::string systemAudio(CaptureEngine::rawValue(engine->systemAudioState()));
  captions.recordingStopped();
  audio.stopAll();
  // Gives the captions another 1.5 seconds of main loop to settle their last lines. Polling is
  // already off, so mergeFinal() has to fetch what changed meanwhile.
  cli::runMainLoopFor(kAfterStopSeconds);
  mergeFinal(observed, captions.feed());

  try {
    engine->stop();
  } catch (const std::exception&) {
    // The session stays in the recordings folder either way; nothing here uploads it.
  }
  engine.reset();

  // The values are matched to the fields by position and must follow the order in which Findings
  // declares them.
  Findings findings{options->locale,           options->seconds, earliestFirst(observed), systemAudio,
                    stats.micSilenceSeconds,   stats.systemSilenceSeconds, failure, false};
  std::fputs(report(findings).c_str(), stdout);
  std::fflush(stdout);
  if (options->jsonOut) {
    // A report that cannot be encoded or written changes neither the output nor the status.
    try {
      // The text is built before the file is opened, because opening truncates: a report that
      // cannot be encoded leaves an existing file as it was.
      const std::string bytes = jsonReport(findings).dump(2);
      std::ofstream out(*options->jsonOut, std::ios::binary | std::ios::trunc);
      out << bytes;
    } catch (const std::exception&) {
    }
  }
  return findings.lines.empty() ? 1 : 0;
}

}  // namespace welm
