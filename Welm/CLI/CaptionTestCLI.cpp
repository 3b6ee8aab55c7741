#include "CLI/CaptionTestCLI.h"

#include <QCoroTask>
#include <QPointer>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

#include "API/APIClient.h"
#include "API/AppConfig.h"
#include "CLI/CaptionTestAudio.h"
#include "CLI/MainLoopWait.h"
#include "Capture/CaptureEngine.h"
#include "Capture/SoundServer/SoundServerSources.h"
#include "Captions/CaptionSpeechEngine.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/LiveCleanupController.h"
#include "Captions/PocketSphinxBackend.h"
#include "KVZCore/Captions/CaptionCopy.h"
#include "KVZCore/Captions/CaptionLocale.h"
#include "KVZCore/Wire/WireEnum.h"
#include "Platform/DetachedTask.h"
#include "Platform/DetachedTaskDrain.h"
#include "Platform/TerminationSignals.h"
#include "Platform/UserDefaults.h"

namespace welm {

namespace {

constexpr const char* kDefaultSayEnglish =
    "Hello. This is a live caption test. In today's meeting we check the captions of the app.";
constexpr const char* kDefaultSay =
    "안녕하세요. 실시간 자막 테스트입니다. 오늘 회의에서는 웹 앱의 자막을 확인합니다.";
constexpr double kPollSeconds = 0.05;
constexpr double kDownloadLimitSeconds = 120;
constexpr double kAfterStopSeconds = 1.5;
constexpr double kDefaultCleanupEvery = 20;
constexpr double kAfterFlushSeconds = 20;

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
  const auto characters = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size();
  return std::string(text) + std::string(static_cast<std::size_t>(std::max<qsizetype>(0, width - characters)), ' ');
}

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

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
  while (!cli::runMainLoopUntil(60, [&] { return result->has_value(); })) {
  }
  return **result;
}

// Chunk outcomes, appended to by the chunk and flush tasks while the mode waits on the main loop.
using Outcomes = std::shared_ptr<std::vector<std::string>>;

void noteOutcome(kvz::LiveCleanupOutcome outcome, const std::string& prefix, const char* progress,
                 const Outcomes& outcomes) {
  if (outcome == kvz::LiveCleanupOutcome::skipped) return;
  const std::string name(kvz::rawValue(outcome));
  outcomes->push_back(prefix + name);
  printToStandardError(progress + name);
}

// One fire of the chunk timer: a chunk at once, without the send rule. An earlier chunk still out
// makes this one skipped (the runner sends one at a time).
QCoro::Task<> cleanOneChunk(QPointer<LiveCleanupController> cleanup, Outcomes outcomes) {
  if (!cleanup) co_return;
  auto sending = cleanup->sendNow();
  const auto outcome = co_await std::move(sending);
  noteOutcome(outcome, "", "cleanup chunk -> ", outcomes);
}

// The mode's own final flush; skipped when the controller's flush at the stop took the chunk.
// `done` is set when it has ended, whatever its outcome.
QCoro::Task<> flushCleanup(QPointer<LiveCleanupController> cleanup, Outcomes outcomes, std::shared_ptr<bool> done) {
  if (cleanup && cleanup->runner()) {
    auto flushing = cleanup->finalFlush();
    const auto outcome = co_await std::move(flushing);
    noteOutcome(outcome, "flush:", "cleanup flush -> ", outcomes);
  }
  *done = true;
}

// The backend client of the cleanup: the test token when the environment gives one (no keychain,
// no defaults), else the application's stored sign-in. Built even when cleanup is off.
std::unique_ptr<APIClient> cleanupClient(const std::optional<std::string>& base) {
  const QUrl url = base ? QUrl(QString::fromStdString(*base)) : AppConfig::apiBaseURL();
  if (const auto token = AppConfig::environmentValue(QString::fromLatin1(CaptionTestCLI::tokenVariable))) {
    return std::make_unique<APIClient>(url, *token);
  }
  return std::make_unique<APIClient>(url);
}

std::string panelLog(const CaptionTestCLI::Findings& findings) {
  using kvz::CaptionCopy::onDeviceBadge;
  const auto& view = findings.cleaned;
  std::string out = "\nPANEL LOG, " + std::string(kvz::CaptionCopy::cleanedTitle) + "\n";
  out += "  chunk outcomes: " +
         (findings.cleanupOutcomes.empty() ? std::string("none") : joined(findings.cleanupOutcomes, ", ")) + "\n";
  out += "  " + std::string(kvz::CaptionCopy::summaryTitle);
  if (view.summary && !view.summary->empty()) {
    if (view.summaryOnDevice) out += " [" + std::string(onDeviceBadge) + "]";
    out += ": " + *view.summary + "\n";
  } else {
    out += ": (none)\n";
  }
  if (view.paragraphs.empty()) {
    out += "  (no cleaned paragraphs; the raw captions above are all the panel shows)\n";
  }
  for (const auto& paragraph : view.paragraphs) {
    out += "  " + kvz::CaptionCopy::speakerPrefix(paragraph.speaker) +
           (paragraph.isOnDevice() ? " [" + std::string(onDeviceBadge) + "]" : std::string()) + " " +
           paragraph.text + "\n";
  }
  return out;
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

// A regular file this user can open for reading; checked before anything is recorded, since the
// player would otherwise fail unseen in the background.
bool isReadableFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace

std::optional<CaptionTestCLI::Options> CaptionTestCLI::parse(const cli::Arguments& arguments) {
  const auto secondsText = cli::argumentAfter("--caption-test", arguments);
  const auto seconds = secondsText ? cli::parseDouble(*secondsText) : std::nullopt;
  // "inf" and "nan" read as numbers but would record forever or break the report; zero or less
  // would record a session with nothing in it.
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  Options options;
  options.seconds = *seconds;
  options.locale = cli::argumentAfter("--locale", arguments);
  if (cli::hasFlag("--locale", arguments) && !options.locale) return std::nullopt;
  options.say = cli::argumentAfter("--say", arguments);
  options.play = cli::argumentAfter("--play", arguments);
  options.sayDelay = numberAfter("--say-delay", arguments, options.play ? 16 : 0);
  const auto base = cli::argumentAfter("--cleanup-base", arguments);
  const QUrl url = base ? QUrl(QString::fromStdString(*base), QUrl::StrictMode) : QUrl();
  if (url.isValid() && !url.scheme().isEmpty()) options.cleanupBase = base;
  // Zero or less would fire the chunk timer without pause.
  options.cleanupEvery = numberAfter("--cleanup-every", arguments, kDefaultCleanupEvery);
  if (options.cleanupEvery <= 0) options.cleanupEvery = kDefaultCleanupEvery;
  options.cleanupRequested = options.cleanupBase && !cli::hasFlag("--no-cleanup", arguments);
  options.jsonOut = cli::argumentAfter("--json-out", arguments);
  return options;
}

std::optional<std::string> CaptionTestCLI::chosenLocale(const std::optional<std::string>& given,
                                                      const std::vector<std::string>& supported,
                                                      const std::vector<std::string>& installed,
                                                      const std::vector<std::string>& preferred) {
  if (given) return kvz::CaptionLocale::named(*given, supported);
  return kvz::CaptionLocale::pick(preferred, installed);
}

int CaptionTestCLI::fail(const std::string& message, const std::vector<std::pair<std::string, std::string>>& details) {
  printToStandardError("caption-test: " + message);
  for (const auto& [key, value] : details) printToStandardError("  " + key + ": " + value);
  return 2;
}

void CaptionTestCLI::poll(ObservedLines& observed, const kvz::CaptionFeed& feed, double t) {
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

void CaptionTestCLI::mergeFinal(ObservedLines& observed, const kvz::CaptionFeed& feed) {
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
  if (findings.cleanupEnabled || !findings.cleaned.isEmpty()) out += panelLog(findings);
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
  kvz::Json paragraphs = kvz::Json::array();
  for (const auto& paragraph : findings.cleaned.paragraphs) {
    paragraphs.push_back({{"speaker", std::string(kvz::rawValue(paragraph.speaker))},
                          {"source", std::string(kvz::rawValue(paragraph.source))},
                          {"text", paragraph.text}});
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
            {"onDeviceAvailable", findings.onDeviceAvailable},
            {"outcomes", findings.cleanupOutcomes},
            {"summary", findings.cleaned.summary.value_or("")},
            {"summaryOnDevice", findings.cleaned.summaryOnDevice},
            {"paragraphs", paragraphs}}}};
}

int CaptionTestCLI::run(const cli::Arguments& arguments) {
  const auto options = parse(arguments);
  if (!options) return fail(usage);
  if (options->play && !isReadableFile(*options->play)) {
    return fail("cannot read the file to play", {{"file", *options->play}});
  }
  auto backend = PocketSphinxBackend::shared();
  if (!backend->available()) {
    return fail("live captions need the PocketSphinx speech library and its US English model (" +
                PocketSphinxBackend::defaultModelDir() + "); this is " +
                QSysInfo::prettyProductName().toStdString());
  }
  // Declared first, so it outlives the controllers that send through it.
  const std::unique_ptr<APIClient> api = cleanupClient(options->cleanupBase);
  // The flows the controllers below cancel as they go end before the client does.
  const DetachedTaskDrain drain;
  const auto cleanup = std::make_shared<LiveCleanupController>(api.get());
  // The test's caption settings live in a scope of their own, gone with the run: the
  // application's settings keep the user's choice.
  const QTemporaryDir settingsDir;
  if (!settingsDir.isValid()) return fail("no temporary folder for the caption settings");
  LiveCaptionController captions(
      cleanup, backend,
      std::make_unique<CaptionSettings>(UserDefaults(settingsDir.filePath(QStringLiteral("Welm.conf")))));

  const auto installed = localesOnMainLoop(backend, true);
  const auto supported = localesOnMainLoop(backend, false);
  const auto chosen = chosenLocale(options->locale, supported, installed, CaptionSettings::systemPreferredLanguages());
  if (!chosen) {
    printToStandardError("caption-test: no captions in \"" + *options->locale + "\" here; languages: " +
                         joined(kvz::CaptionLocale::ordered(supported), ", "));
    return fail(usage);
  }
  const std::string& locale = *chosen;
  captions.settings().setEnabled(true);
  captions.settings().setLocaleIdentifier(locale);
  printToStandardError("locale " + locale + ", installed " + joined(installed, ",") + ", supported " +
                       std::to_string(supported.size()));

  bool stopRequested = false;
  // A signal ends the recording early; the players stop, the session is joined and the report
  // printed as when the time runs out.
  TerminationSignals terminations([&stopRequested] {
    if (!stopRequested) printToStandardError("caption-test: asked to stop; finishing the recording");
    stopRequested = true;
  });
  if (!containsIgnoringCase(installed, locale)) {
    printToStandardError("model for " + locale + " is not installed, downloading\u2026");
    captions.downloadModel();
    cli::runMainLoopUntil(kDownloadLimitSeconds,
                          [&] { return stopRequested || !captions.downloadFraction().has_value(); });
  }

  std::unique_ptr<CaptureEngine> engine;
  std::string sessionID;
  try {
    engine = std::make_unique<CaptureEngine>(recordingOptions(), soundServerSources());
    engine->onMicSamples = captions.micSamples();
    engine->onSystemSamples = captions.systemSamples();
    sessionID = engine->start(CaptureEngine::makeSessionID());
  } catch (const std::exception& error) {
    // The sound server lets the user's own programs record: there is no permission to ask.
    return fail(std::string("recording did not start: ") + error.what(), {{"micPermission", "authorized"}});
  }
  const auto startedAt = std::chrono::steady_clock::now();
  const auto secondsSinceStart = [startedAt] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
  };

  const auto outcomes = std::make_shared<std::vector<std::string>>();
  if (options->cleanupRequested) {
    // No panel is shown; the flags say it is open so the session starts as it would with one.
    cleanup->setRecording(true);
    cleanup->setCaptionsEnabled(true);
    cleanup->setPanelOpen(true);
    cleanup->startSession(locale);
    // A password in the address is a secret: it stays out of the output.
    const QUrl base(QString::fromStdString(*options->cleanupBase));
    printToStandardError("live cleanup against " + base.toString(QUrl::RemovePassword).toStdString() +
                         ", a chunk every " + cli::decimalText(options->cleanupEvery) + "s");
    printToStandardError(std::string("on-device fallback available: ") +
                         (cleanup->onDevice()->isAvailable() ? "true" : "false"));
  }

  captions.start();

  // Without "--say" a sentence in the captions' language, so there is something to caption.
  const std::string sentence = options->say.value_or(kvz::CaptionLocale::languageSubtag(locale) == "ko"
                                                         ? kDefaultSay
                                                         : kDefaultSayEnglish);
  CaptionTestAudio audio;
  if (options->play) audio.play(*options->play);
  QTimer sayTimer;  // stopped with the recording, so a late sentence never starts after it
  sayTimer.setSingleShot(true);
  if (options->sayDelay > 0) {
    sayTimer.setInterval(std::chrono::milliseconds(static_cast<std::int64_t>(std::min(options->sayDelay, 1e6) * 1000)));
    QObject::connect(&sayTimer, &QTimer::timeout, [&audio, &sentence, &locale] { audio.speak(sentence, locale); });
    sayTimer.start();
  } else {
    audio.speak(sentence, locale);
  }

  ObservedLines observed;
  QTimer pollTimer;
  pollTimer.setInterval(std::chrono::milliseconds(static_cast<int>(kPollSeconds * 1000)));
  QObject::connect(&pollTimer, &QTimer::timeout, [&] {
    const bool none = observed.empty();
    const double t = secondsSinceStart();
    poll(observed, captions.feed(), t);
    // As it happens, so a caller can end a long run once captions came (the text waits for the report).
    if (none && !observed.empty()) printToStandardError("first caption line after " + formatted("%.2f s", t));
  });
  pollTimer.start();

  QTimer chunkTimer;  // a QTimer fires inside nested loops too
  if (options->cleanupRequested) {
    const double every = std::min(options->cleanupEvery, 1e6);
    chunkTimer.setInterval(std::chrono::milliseconds(static_cast<std::int64_t>(every * 1000)));
    QObject::connect(&chunkTimer, &QTimer::timeout, [&cleanup, &outcomes] {
      startDetached(cleanOneChunk(QPointer<LiveCleanupController>(cleanup.get()), outcomes), "caption test chunk");
    });
    chunkTimer.start();
  }

  printToStandardError("recording " + cli::decimalText(options->seconds) + "s into session " + sessionID +
                       ", captions in " + locale + "\u2026");
  cli::runMainLoopUntil(options->seconds, [&stopRequested] { return stopRequested; });

  pollTimer.stop();
  chunkTimer.stop();
  sayTimer.stop();
  const auto failure = captions.failure();
  const auto stats = engine->stats();
  const std::string systemAudio(CaptureEngine::rawValue(engine->systemAudioState()));
  captions.recordingStopped();
  audio.stopAll();
  cli::runMainLoopFor(kAfterStopSeconds);
  mergeFinal(observed, captions.feed());

  if (options->cleanupRequested) {
    const auto flushed = std::make_shared<bool>(false);
    startDetached(flushCleanup(QPointer<LiveCleanupController>(cleanup.get()), outcomes, flushed),
                  "caption test flush");
    // Asked to stop, the mode waits for its flush only; otherwise it leaves the controller's own
    // flush the whole time too.
    cli::runMainLoopUntil(kAfterFlushSeconds, [&] { return stopRequested && *flushed; });
  }

  try {
    engine->stop();
  } catch (const std::exception&) {
    // The session stays in the recordings folder either way; nothing here uploads it.
  }
  engine.reset();

  Findings findings{locale,
                    options->seconds,
                    earliestFirst(observed),
                    systemAudio,
                    stats.micSilenceSeconds,
                    stats.systemSilenceSeconds,
                    failure,
                    options->cleanupRequested,
                    cleanup->onDevice()->isAvailable(),
                    *outcomes,
                    cleanup->view()};
  std::fputs(report(findings).c_str(), stdout);
  std::fflush(stdout);
  if (options->jsonOut) {
    // A report that cannot be encoded or written changes neither the output nor the status.
    try {
      const std::string bytes = jsonReport(findings).dump(2);
      std::ofstream out(*options->jsonOut, std::ios::binary | std::ios::trunc);
      out << bytes;
    } catch (const std::exception&) {
    }
  }
  return findings.lines.empty() ? 1 : 0;
}

}  // namespace welm
