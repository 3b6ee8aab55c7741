#include "CLI/UpdateTestCLI.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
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
  std::fflush(stdout);
}

[[noreturn]] void end(int status) {
  std::fflush(stdout);
  std::_Exit(status);
}

// Set on the main thread before the updater's thread starts.
Courier* mainCourier = nullptr;

// Runs `work` on the main thread, after everything posted before it.
void onMain(std::function<void()> work) { mainCourier->post(std::move(work)); }

// Prints the updater's steps; called on the updater's thread, printed on the main thread.
class PrintingEvents : public UpdateEvents {
 public:
  void downloading() override {
    onMain([] { say("downloading"); });
  }
  void downloaded(std::uint64_t received, std::uint64_t expected) override {
    onMain([=] { say("downloaded " + std::to_string(received) + " of " + std::to_string(expected) + " bytes"); });
  }
  void signatureVerified() override {
    onMain([] { say("signature verified"); });
  }
  void extracted() override {
    onMain([] { say("extracted"); });
  }
  void installing() override {
    onMain([] { say("installing"); });
  }
};

std::optional<std::string> nonEmpty(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

}  // namespace

double UpdateTestCLI::timeoutSeconds(const cli::Arguments& arguments) {
  const auto text = cli::argumentAfter("--timeout", arguments);
  const auto value = text ? cli::parseDouble(*text) : std::nullopt;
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
  auto updater = std::make_shared<Updater>(std::move(options));
  try {
    updater->start();
  } catch (const UpdateError& error) {
    say(std::string(Updater::kName) + " failed to start: " + error.what());
    return 4;
  }

  mainCourier = new Courier(QCoreApplication::instance());
  std::thread([updater] {
    PrintingEvents events;
    try {
      const auto item = updater->check();
      if (!item) {
        onMain([] {
          say("no update found (the feed offers nothing newer than " + update_source::currentVersion() + ")");
          end(3);
        });
        return;
      }
      onMain([found = *item] {
        say("found " + found.displayVersion + " (" + found.version + ")");
      });
      const bool relaunched = updater->install(*item, events);
      onMain([relaunched] {
        say(std::string("installed (relaunched=") + (relaunched ? "true" : "false") + ")");
        end(0);
      });
    } catch (const std::exception& error) {
      onMain([message = std::string(error.what())] {
        say("error: " + message);
        end(4);
      });
    }
  }).detach();

  QTimer::singleShot(static_cast<int>(timeout * 1000), [timeout] {
    say("timed out after " + std::to_string(static_cast<long long>(timeout)) + "s");
    end(5);
  });
  QCoreApplication::exec();
  end(5);
}

}  // namespace welm
