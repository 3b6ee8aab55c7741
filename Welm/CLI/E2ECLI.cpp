#include "CLI/E2ECLI.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <variant>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QCoroFuture>

#include "KVZCore/Recording/FinishedRecording.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Wire/MeView.h"
#include "KVZCore/Wire/MeetingType.h"
#include "KVZCore/Notes/NoteReadyPoll.h"
#include "KVZCore/Upload/UploadQueueNaming.h"
#include "API/BaseUrlRule.h"
#include "CLI/CLIReport.h"
#include "CLI/E2EOptions.h"
#include "Platform/DetachedTask.h"
#include "Platform/TimerSleeper.h"
#include "Platform/WorkerRun.h"
#include "Upload/UploadQueue.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcE2E, "co.quorvanelab.kvz.E2E")

namespace fs = std::filesystem;
using Json = kvz::Json;
using Clock = E2ECLI::Clock;

// now + `seconds`. Zero, negative and NaN mean no waiting at all; a huge value (or infinity) is
// capped at a century instead of overflowing the clock.
Clock::time_point deadlineAfter(Clock::time_point now, double seconds) {
  if (!(seconds > 0)) return now;
  constexpr double kLongest = 100.0 * 365 * 24 * 3600;
  const std::chrono::duration<double> span(std::min(seconds, kLongest));
  return now + std::chrono::duration_cast<Clock::duration>(span);
}

// A cancelled sleep counts as a finished one: the caller goes on either way.
QCoro::Task<void> sleepFor(std::shared_ptr<Sleeper> sleeper, std::chrono::nanoseconds duration) {
  co_await sleeper->sleep(std::chrono::ceil<std::chrono::milliseconds>(duration), CancelToken());
}

std::string shortestNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

// The path made absolute against the current folder, "." and ".." resolved by name.
fs::path standardized(const std::string& text) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(text), ec);
  if (ec) absolute = fs::path(text);
  return absolute.lexically_normal();
}

Json rowsOf(const std::vector<kvz::PendingUploadManifest>& manifests) {
  Json rows = Json::array();
  for (const auto& manifest : manifests) rows.push_back(E2ECLI::manifestRow(manifest));
  return rows;
}

E2ECLI::Outcome failure(const std::string& error) { return {cli::failureReport(error), 1}; }

// The body of the mode after the client exists. The caller owns the client and waits for its
// keychain writes once this returns, so a new or removed token is stored before the process ends.
QCoro::Task<E2ECLI::Outcome> drive(std::shared_ptr<APIClient> client, E2EOptions options,
                                   E2ECLI::Environment environment) {
  // Pairing.
  if (options.pairCode) {
    if (const auto problem = kvz::PairingCodeInput::validate(*options.pairCode)) {
      co_return failure("pairing code rejected locally: " + E2ECLI::describe(*problem));
    }
    std::optional<std::string> pairError;
    try {
      co_await client->pairDevice(QString::fromStdString(kvz::PairingCodeInput::normalize(*options.pairCode)));
    } catch (...) {
      pairError = describeCurrentException();
    }
    if (pairError) co_return failure("device-pair failed: " + *pairError);
  }

  // Signed-in check.
  co_await client->tokenLoaded();
  const std::optional<QString> token = client->token();
  const std::optional<QString> userId = client->userId();
  if (!token || !userId) {
    // The client's keychain thread is idle before the store is asked again from another thread.
    co_await client->keychainIdle();
    const std::shared_ptr<KeychainTokenStore> keychain = environment.storage.keychain;
    QFuture<bool> loaded = runOnWorker([keychain] { return keychain->load().has_value(); });
    const bool inKeychain = co_await loaded;
    Json report{{"hasToken", token.has_value()},
                {"userId", userId ? userId->toStdString() : std::string()},
                {"keychain", inKeychain}};
    co_return E2ECLI::Outcome{cli::finishReport(std::move(report), false, "not signed in"), 1};
  }

  if (options.signOut) {
    client->signOut();
    co_return E2ECLI::Outcome{Json{{"mode", "e2e"}, {"signedOut", true}, {"ok", true}}, 0};
  }

  // Account.
  Json report{{"mode", "e2e"},
              {"api", options.api.toString(QUrl::FullyEncoded).toStdString()},
              {"userId", userId->toStdString()},
              {"uploadDir", UploadStore::directory().string()}};
  try {
    const kvz::MeView me = co_await client->get<kvz::MeView>(QStringLiteral("/v1/me"), true);
    report["remainingMinutes"] = me.remainingMinutes;
  } catch (...) {
    qCInfo(lcE2E, "account not read: %s", describeCurrentException().c_str());
  }

  // Enqueue.
  if (options.audio) {
    const fs::path audio = standardized(*options.audio);
    std::error_code ec;
    if (!fs::exists(audio, ec)) co_return failure("no such audio: " + audio.string());
    const std::string localId = options.localId.value_or(E2EOptions::defaultLocalId());
    kvz::FinishedRecording recording;
    recording.id = localId;
    recording.fileURL = audio;
    recording.duration = options.durationSeconds;
    recording.startedAt = std::chrono::system_clock::now();
    const UploadStore::EnqueueResult result = UploadStore::enqueue(
        recording, userId->toStdString(), kvz::MeetingType::general, std::nullopt, std::nullopt);
    report["localId"] = localId;
    report["enqueue"] = E2ECLI::describe(result);
    if (result.kind() == UploadStore::EnqueueResult::Kind::failed) {
      co_return E2ECLI::Outcome{cli::finishReport(std::move(report), false, "enqueue failed: " + *result.message()),
                                1};
    }
  }

  // Listings.
  report["queued"] = rowsOf(UploadStore::pending());
  report["ledger"] = E2ECLI::ledgerSnapshot();
  if (options.listingsOnly) co_return E2ECLI::Outcome{cli::finishReport(std::move(report), true), 0};

  // Upload drive.
  const auto box = std::make_shared<E2ECLI::AdmittedBox>();
  {
    UploadQueue queue(*client);
    queue.setOnAdmitted([box](const kvz::PendingUploadManifest& manifest, const std::string& recordingId) {
      box->noteAdmitted(manifest, recordingId);
    });
    queue.setOnFailed([box](const kvz::PendingUploadManifest& manifest, const kvz::UploadFailure& failed,
                            const std::string& message) { box->noteFailure(manifest, failed, message); });
    queue.refresh();
    queue.kick();
    const Clock::time_point deadline = deadlineAfter(environment.now(), options.timeoutSeconds);
    while (environment.now() < deadline) {
      co_await sleepFor(environment.sleeper, E2ECLI::kDrivePollInterval);
      if (queue.uploadingFile()) continue;
      if (!box->isEmpty() || UploadStore::pending().empty()) break;
    }
    // Leaving the block ends the queue: an upload still running is abandoned here and stays
    // pending on disk for the application or the next run.
  }
  report["admitted"] = E2ECLI::AdmittedBox::rows(box->admitted());
  report["failures"] = E2ECLI::AdmittedBox::rows(box->failures());
  report["queuedAfter"] = rowsOf(UploadStore::pending());
  report["ledgerAfter"] = E2ECLI::ledgerSnapshot();

  // Note watch.
  if (options.watchNote && !box->admitted().empty()) {
    const auto& first = box->admitted().front();
    if (const auto id = first.find("recordingId"); id != first.end()) {
      const Json watched = co_await E2ECLI::watchNote(client, id->second, options.noteTimeoutSeconds, environment);
      for (const auto& [key, value] : watched.items()) report[key] = value;
    }
  }

  if (!box->failures().empty()) {
    co_return E2ECLI::Outcome{cli::finishReport(std::move(report), false, "queue reported failures"), 1};
  }
  co_return E2ECLI::Outcome{cli::finishReport(std::move(report), true), 0};
}

}  // namespace

E2ECLI::Environment E2ECLI::Environment::standard() {
  return Environment{APIClient::Storage{KeychainTokenStore::standard(), UserDefaults::standard()},
                     std::make_shared<TimerSleeper>(), [] { return Clock::now(); }};
}

int E2ECLI::exec(int& argc, char** argv) {
  // Read before the application object may take its own options out of argv.
  const cli::Arguments arguments = cli::argumentsFrom(argc, argv);
  QCoreApplication application(argc, argv);
  // The mode's client, kept past the mode: the flows the mode's queue and watch cancelled as they
  // went point at it, and they end on later turns of the loop.
  std::shared_ptr<APIClient> client;
  Environment environment = Environment::standard();
  environment.keepClient = [&client](std::shared_ptr<APIClient> made) { client = std::move(made); };
  // Started from inside the loop, so the status it quits with cannot arrive before the loop runs.
  QTimer::singleShot(0, &application, [arguments, environment] {
    startDetached(runAndExit(arguments, environment), "end-to-end mode");
  });
  const int status = application.exec();
  // Those flows end before the client goes, and the client before the application object.
  drainDetachedTasks();
  client.reset();
  return status;
}

QCoro::Task<void> E2ECLI::runAndExit(cli::Arguments arguments, Environment environment) {
  int status = 1;
  try {
    status = co_await run(std::move(arguments), std::move(environment));
  } catch (...) {
    // Not expected: the mode reports its own failures. Still one report, never silence.
    const std::string reason = describeCurrentException();
    qCCritical(lcE2E, "end-to-end mode failed: %s", reason.c_str());
    cli::printReport(cli::failureReport("internal error: " + reason), std::nullopt);
  }
  QCoreApplication::exit(status);
}

QCoro::Task<int> E2ECLI::run(cli::Arguments arguments, Environment environment) {
  const Outcome outcome = co_await execute(arguments, std::move(environment));
  printJSON(outcome.report, arguments);
  co_return outcome.status;
}

QCoro::Task<E2ECLI::Outcome> E2ECLI::execute(cli::Arguments arguments, Environment environment) {
  const E2EOptions options = E2EOptions::parse(arguments);
  // Checked before anything happens: the id names files in the upload and recordings folders.
  if (options.localId && !E2EOptions::isSafeLocalId(*options.localId)) co_return failure("bad --local-id");
  if (!base_url_rule::carriesBearerToken(options.api)) {
    std::fprintf(stderr,
                 "welm: warning: --api %s is neither https nor a loopback address; the sign-in token is not sent "
                 "there, so signed-in calls will fail\n",
                 options.api.toString(QUrl::FullyEncoded).toUtf8().constData());
  }

  const auto client = std::make_shared<APIClient>(options.api, environment.storage);
  if (environment.keepClient) environment.keepClient(client);
  Outcome outcome = co_await drive(client, options, environment);
  co_await client->keychainIdle();
  co_return outcome;
}

QCoro::Task<kvz::Json> E2ECLI::watchNote(std::shared_ptr<APIClient> api, std::string recordingId,
                                         double timeoutSeconds, Environment environment) {
  Json found = Json::object();
  Json steps = Json::array();
  const Clock::time_point deadline = deadlineAfter(environment.now(), timeoutSeconds);
  std::chrono::nanoseconds delay = kFirstNoteDelay;
  while (environment.now() < deadline) {
    std::optional<kvz::RecordingStatusView> view;
    try {
      view = co_await api->recordingStatus(QString::fromStdString(recordingId));
    } catch (...) {
      qCInfo(lcE2E, "status poll failed: %s", describeCurrentException().c_str());
    }
    if (view) {
      const std::string status(kvz::rawValue(view->status));
      steps.push_back(status);
      // Elapsed 0: the rule never gives up here; the deadline alone ends the watch.
      const kvz::NoteReadyPoll::Step step = kvz::NoteReadyPoll::step(view->status, view->noteId, view->failureReason, 0);
      if (const auto* ready = std::get_if<kvz::NoteReadyPoll::Ready>(&step)) {
        found["recordingStatus"] = status;
        found["noteId"] = ready->noteId;
        try {
          const kvz::NoteDetail note = co_await api->note(QString::fromStdString(ready->noteId));
          found["noteTitle"] = note.title;
          found["notificationTitle"] = kvz::MenuCopy::noteReady(note.title);
        } catch (...) {
          qCInfo(lcE2E, "note not read: %s", describeCurrentException().c_str());
        }
        break;
      }
      if (const auto* failed = std::get_if<kvz::NoteReadyPoll::Failed>(&step)) {
        found["recordingStatus"] = status;
        found["failureReason"] = failed->reason.value_or(std::string());
        break;
      }
    }
    co_await sleepFor(environment.sleeper, delay);
    delay = nextNoteDelay(delay);
  }
  found["statusSteps"] = std::move(steps);
  co_return found;
}

std::chrono::nanoseconds E2ECLI::nextNoteDelay(std::chrono::nanoseconds current) {
  if (current * 3 < std::chrono::seconds(4)) return std::chrono::nanoseconds(current.count() * 3 / 2);
  return kLastNoteDelay;
}

kvz::Json E2ECLI::manifestRow(const kvz::PendingUploadManifest& manifest) {
  return Json{{"fileName", manifest.fileName},
              {"localId", kvz::UploadQueueNaming::localId(manifest.fileName).value_or(std::string())},
              {"durationMin", manifest.durationMin},
              {"recordingId", manifest.recordingId.value_or(std::string())},
              {"uploadDone", manifest.uploadDone},
              {"lastFailure", manifest.lastFailure.value_or(std::string())}};
}

kvz::Json E2ECLI::ledgerSnapshot() {
  // The store reads and decodes the file under its ledger lock; missing or unreadable is empty.
  return UploadStore::ledger().encode();
}

std::string E2ECLI::describe(const UploadStore::EnqueueResult& result) {
  switch (result.kind()) {
    case UploadStore::EnqueueResult::Kind::queued: {
      const kvz::PendingUploadManifest& manifest = *result.manifest();
      return "queued(PendingUploadManifest(fileName: " + quoted(manifest.fileName) +
             ", durationMin: " + shortestNumber(manifest.durationMin) + "))";
    }
    case UploadStore::EnqueueResult::Kind::duplicate:
      return "duplicate(" + result.block()->describe() + ")";
    case UploadStore::EnqueueResult::Kind::failed:
      return "failed(" + quoted(*result.message()) + ")";
  }
  return "unknown";
}

std::string E2ECLI::describe(const kvz::PairingCodeInput::Problem& problem) {
  using Kind = kvz::PairingCodeInput::Problem::Kind;
  switch (problem.kind()) {
    case Kind::tooShort: return "tooShort(have: " + std::to_string(problem.have()) + ")";
    case Kind::tooLong: return "tooLong(have: " + std::to_string(problem.have()) + ")";
    case Kind::badCharacter: return "badCharacter(" + quoted(problem.character()) + ")";
    case Kind::empty: return "empty";
  }
  return "unknown";
}

void E2ECLI::printJSON(const kvz::Json& report, const cli::Arguments& arguments) {
  cli::printReport(report, cli::optionValue("--json-out", arguments));
}

}  // namespace welm
