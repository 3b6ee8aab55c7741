#pragma once
// "--e2e-test": drives the whole backend exchange of one recording from the command line. It
// optionally pairs with a phone code (or signs out), checks the sign-in, reads the account,
// optionally enqueues an audio file as a finished recording, lists the pending uploads and the
// ledger, runs the real upload queue until the recording is admitted or fails, and optionally
// watches the recording on the backend until its note is ready. It prints one JSON report and
// ends with 0 or 1.
//
// It works on the application's own keychain item, user defaults, upload folder and ledger:
// pairing here signs the application in, and what it enqueues the application would upload too.
//
// Threads: main thread only. The mode is a coroutine on the main event loop; every wait goes
// through the sleeper, so the loop keeps serving the client and the queue meanwhile.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QCoroTask>
#include <QPointer>

#include "KVZCore/Wire/JsonCodec.h"
#include "KVZCore/Account/PairingCodeInput.h"
#include "KVZCore/Upload/PendingUploadManifest.h"
#include "API/APIClient.h"
#include "Platform/CLIArguments.h"
#include "CLI/E2EAdmittedBox.h"
#include "Platform/Sleeper.h"
#include "Upload/UploadStore.h"

namespace welm {

class E2ECLI {
 public:
  E2ECLI() = delete;

  using AdmittedBox = E2EAdmittedBox;
  using Clock = std::chrono::steady_clock;

  // What the mode talks to besides the backend; tests swap the keychain, the waits and the clock.
  struct Environment {
    APIClient::Storage storage;
    std::shared_ptr<Sleeper> sleeper;
    std::function<Clock::time_point()> now;
    // Given the mode's API client as soon as it is made (when set): whoever runs the mode holds it
    // past the mode's end, so the flows the mode cancelled can end before the client goes.
    std::function<void(std::shared_ptr<APIClient>)> keepClient;

    // The application's keychain item and defaults, real timers, the steady clock; no keeper.
    static Environment standard();
  };

  struct Outcome {
    kvz::Json report;
    int status = 1;
  };

  // The upload drive looks at the queue this often.
  static constexpr std::chrono::milliseconds kDrivePollInterval{300};
  // The note watch's waits between polls: 0.5 s, 0.75 s, 1.125 s, 1.6875 s, then 2 s each.
  static constexpr std::chrono::nanoseconds kFirstNoteDelay{500'000'000};
  static constexpr std::chrono::nanoseconds kLastNoteDelay{2'000'000'000};

  // The program entry's call: makes the application object, starts runAndExit on the main event
  // loop and runs the loop; returns the mode's status. `argc` must outlive the call (main's own).
  static int exec(int& argc, char** argv);

  // Runs the mode, then quits the main event loop with its status.
  static QCoro::Task<void> runAndExit(cli::Arguments arguments, Environment environment);

  // Runs the mode, prints its report (standard output and "--json-out") and returns the status.
  static QCoro::Task<int> run(cli::Arguments arguments, Environment environment);

  // The mode without printing.
  static QCoro::Task<Outcome> execute(cli::Arguments arguments, Environment environment);

  // The note watch of one admitted recording: polls its status until the note is ready, the
  // recording failed or `timeoutSeconds` passed. Gives the report keys it found ("statusSteps"
  // always; "recordingStatus", "noteId", "noteTitle", "notificationTitle", "failureReason" as
  // they apply).
  static QCoro::Task<kvz::Json> watchNote(std::shared_ptr<APIClient> api, std::string recordingId, double timeoutSeconds,
                                          Environment environment);

  // The wait after `current`: 3/2 of it while three times it is below 4 s, else 2 s.
  static std::chrono::nanoseconds nextNoteDelay(std::chrono::nanoseconds current);

  // One row of "queued" / "queuedAfter".
  static kvz::Json manifestRow(const kvz::PendingUploadManifest& manifest);
  // {"admitted": {...}, "queued": {...}} of "ledger.json", read under the upload store's ledger
  // lock; both empty when the file is missing or unreadable.
  static kvz::Json ledgerSnapshot();

  // The case and payload of a value, as the report's texts show them.
  static std::string describe(const UploadStore::EnqueueResult& result);
  static std::string describe(const kvz::PairingCodeInput::Problem& problem);

  // Prints through the shared printer; "--json-out" is read with optionValue.
  static void printJSON(const kvz::Json& report, const cli::Arguments& arguments);
};

}  // namespace welm
