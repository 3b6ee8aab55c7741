#pragma once
// Everything the hub is built from: the controllers it owns and the seams of its own work (engine,
// stored sessions, waits, the quit question, revealing a file, ending the application). The
// application fills it with the real pieces (ApplicationParts), tests with fakes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "API/APIClient.h"
#include "Auth/AuthController.h"
#include "Auth/SignInView.h"
#include "Auth/SignInWindowController.h"
#include "Captions/RecordingCaptions.h"
#include "Detection/DetectionService.h"
#include "Meet/MeetNamesController.h"
#include "Menu/LaunchAtLogin.h"
#include "Menu/PermissionsController.h"
#include "Menu/UpdateController.h"
#include "Notes/NoteWatcher.h"
#include "Onboarding/OnboardingPresenter.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Sleeper.h"
#include "Shell/FileRevealer.h"
#include "Shell/NoteOpener.h"
#include "Shell/QuitPrompt.h"
#include "Shell/RecordingEngine.h"
#include "Shell/RecordingTracker.h"
#include "Shell/SessionArchive.h"
#include "Upload/UploadQueue.h"

namespace welm {

class LiveCaptionController;

struct RecorderParts {
  // Objects the controllers below hold by reference (probes, launcher, sessions, watchers):
  // destroyed after every controller, in reverse order.
  std::vector<std::shared_ptr<void>> support;

  // Shared so that whoever built the hub can keep the client past it: the flows the controllers
  // cancel as they go end against the client on a later turn of the event loop.
  std::shared_ptr<APIClient> api;
  std::unique_ptr<NotificationCenter> notificationCenter;  // shared by the note watcher and the prompts
  std::unique_ptr<AuthController> auth;
  std::unique_ptr<UploadQueue> uploads;
  std::unique_ptr<NoteWatcher> notes;
  std::unique_ptr<DetectionService> detection;
  std::unique_ptr<PermissionsController> permissions;
  std::unique_ptr<OnboardingPresenter> onboarding;
  std::unique_ptr<MeetNamesController> meetNames;
  std::unique_ptr<SignInWindowController> signInWindow;
  std::unique_ptr<NoteOpener> noteRouter;
  std::unique_ptr<RecordingCaptions> captions;
  // The same object as `captions` when live captions run, for the views that need more than the
  // hub does (the captions settings tab); null otherwise.
  LiveCaptionController* liveCaptions = nullptr;
  std::unique_ptr<UpdateController> updates;
  std::unique_ptr<LaunchAtLogin> launchAtLogin;

  // A new engine for each recording (main thread).
  std::function<std::unique_ptr<RecordingEngine>()> makeEngine;
  // A new session id (local date and time and a random part).
  std::function<std::string()> makeSessionID;
  std::shared_ptr<SessionArchive> archive;
  // The flash message's time-out.
  std::shared_ptr<Sleeper> sleeper;
  std::shared_ptr<QuitPrompt> quitPrompt;
  std::shared_ptr<FileRevealer> revealer;
  // Asks the application to end: the quit sequence waits until the recording settled, refuses
  // hand-overs, then makes the recording safe through the hub's shutDown(). Called by the quit
  // item once the hub let it go.
  std::function<void()> terminate;
  // The recording's phases, driven by the hub; read by whoever was built before the hub and needs
  // to know (the update controller holds its swap back while a recording is not idle).
  std::shared_ptr<RecordingTracker> recording = std::make_shared<RecordingTracker>();
};

}  // namespace welm
