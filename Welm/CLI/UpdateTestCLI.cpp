/*
 * Runs one update check and install against a loopback feed and turns the ending into an exit
 * status. The main thread validates the feed, starts the updater and then runs the event loop,
 * while a worker thread does the blocking work. The worker prints nothing itself: it posts each
 * line to the main thread, and its last job also ends the loop. A timer can end the loop first,
 * and leaving run then stops and joins the worker.
 */
#include "CLI/UpdateTestCLI.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <stop_token>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

#include "BuildConfig.h"
#include "Platform/Courier.h"
#include "Update/InstallPrefix.h"
#include "Update/UpdateError.h"
#include "Update/UpdateSource.h"
#include "Update/Updater.h"

namespace welm {

namespace {

void say(const std::string& text) {
  std::fputs(("update-test: " + text + "\n").c_str(), stdout);
  // Flushing makes each step show at once, even when standard output is a pipe.
  std::fflush(stdout);
}

// Prints the updater's steps; called on the updater's thread, printed on the main thread.
class PrintingEvents : public UpdateEvents {
 public:
  explicit PrintingEvents(Courier& main) : main_(main) {}

  void downloading() override {
    main_.post([] { say("downloading"); });
  }
  void downloaded(std::uint64_t received, std::uint64_t expected) override {
    // The counts are captured by value because the job may run after this call has returned.
    main_.post([=] { say("downloaded " + std::to_string(received) + " of " + std::to_string(expected) + " bytes"); });
  }
  void signatureVerified() override {
    main_.post([] { say("signature verified"); });
  }
  void extracted() override {
    main_.post([] { say("extracted"); });
  }
  void installing() override {
    main_.post([] { say("installing"); });
  }

 private:
  Courier& main_;
};

// The updater's whole run, on its own thread. The outcome's line is printed on the main thread,
// which then ends its event loop with the outcome's status.
void checkAndInstall(Updater& updater, Courier& main, const std::stop_token& stop) {
  // The line and the exit travel in one job, so the loop cannot end between them and lose the
  // result.
  const auto finish = [&main](std::string line, int status) {
    main.post([line = std::move(line), status] {
      say(line);
      QCoreApplication::exit(status);
    });
  };
  PrintingEvents events(main);
  try {
    const auto item = updater.check(stop);
    if (!item) {
      finish("no update found (the feed offers nothing newer than " + update_source::currentVersion() + ")", 3);
      return;
    }
    // The job gets its own copy of the item, as it may run after this function has returned.
    main.post([found = *item] { say("found " + found.displayVersion + " (" + found.version + ")"); });
    const bool relaunched = updater.install(*item, events, stop);
    finish(std::string("installed (relaunched=") + (relaunched ? "true" : "false") + ")", 0);
  } catch (const std::exception& error) {
    // An exception leaving the thread's function would terminate the process, so a failed check or
    // install becomes status 4 here.
    finish("error: " + std::string(error.what()), 4);
  }
}

std::optional<std::string> nonEmpty(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

}  // namespace

double UpdateTestCLI::timeoutSeconds(const cli::Arguments& arguments) {
  const auto text = cli::argumentAfter("--timeout", arguments);
  const auto value = text ? cli::parseDouble(*text) : std::nullopt;
  // Infinity takes the default rather than the maximum, while a finite 100000 is cut to 86400.
  if (!value || !std::isfinite(*value)) return kDefaultTimeoutSeconds;
  if (*value < 0) return 0;
  return std::min(*value, kMaxTimeoutSeconds);
}

bool UpdateTestCLI::isLoopbackHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

int UpdateTestCLI::run(const cli::Arguments& arguments) {
  const double timeout = timeoutSeconds(arguments);
  const std::optional<QUrl> feed = update_source::feedURLOverride();
  if (!feed) {
    say("WELM_UPDATE_FEED_URL is not set — nothing to test against");
    return 2;
  }
  const QString host = feed->host();
  if (!isLoopbackHost(host)) {
    say("refusing a non-loopback feed (" + host.toStdString() +
        "); --update-test is a local proof, not a channel switch");
    return 2;
  }
  say("current " + std::string(build::kVersion) + " (" + nonEmpty(build::kBuildNumber).value_or("?") + ")");
  const std::string feedText = feed->toString(QUrl::FullyEncoded).toStdString();
  say("feed " + feedText);

  Updater::Options options;
  options.feedUrl = feedText;
  options.publicKey = update_source::builtInPublicKey().toStdString();
  options.currentVersion = update_source::currentVersion();
  options.prefix = install_prefix::current();
  Updater updater(std::move(options));
  try {
    updater.start();
  } catch (const UpdateError& error) {
    say(std::string(Updater::kName) + " failed to start: " + error.what());
    return 4;
  }

  // The cap of 86400 s makes at most 86,400,000 ms, which fits the int.
  QTimer::singleShot(static_cast<int>(timeout * 1000), [timeout] {
    say("timed out after " + std::to_string(static_cast<long long>(timeout)) + "s");
    QCoreApplication::exit(5);
  });
  // Declared after the updater and before the worker: destruction runs in reverse, so both outlive
  // the thread that refers to them.
  Courier main(QCoreApplication::instance());
  // Stopped and joined when the loop ended, before the courier goes: a run the time-out cut short
  // ends within a second, leaving the prefix as it was.
  std::jthread worker([&updater, &main](const std::stop_token& stop) { checkAndInstall(updater, main, stop); });
  // The status is settled before the worker is joined, so a result posted during that join cannot
  // replace a time-out's 5.
  return QCoreApplication::exec();
}

}  // namespace welm
