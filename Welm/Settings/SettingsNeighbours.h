#pragma once
// What the settings window reaches of the hub: the controllers it owns, which outlive the window,
// and a few of the hub's own values and actions. The hub's changed() redraws every tab.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

#include "KVZCore/Menu/MenuModel.h"

namespace kvz {
class DefaultsStore;
}

namespace welm {

class AuthController;
class DesktopLauncher;
class DetectionService;
class LaunchAtLogin;
class UploadQueue;
class MeetNamesController;
class OnboardingPresenter;
class PermissionsController;
class RecordingCaptions;
class SettingsTab;
class SignInWindowController;
class UpdateController;

struct SettingsNeighbours {
  LaunchAtLogin& launch;
  AuthController& auth;
  MeetNamesController& meetNames;
  UploadQueue& uploads;
  PermissionsController& permissions;
  UpdateController& updates;
  DetectionService& detection;
  // Where the detector settings are saved (the standard defaults).
  kvz::DefaultsStore& detectorDefaults;
  RecordingCaptions& captions;
  OnboardingPresenter& onboarding;
  SignInWindowController& signIn;
  DesktopLauncher& launcher;
  // Held weakly: actions that reach the hub do nothing once it is gone.
  QPointer<QObject> hub;
  // The interrupted recordings recovered at this launch.
  std::function<int()> recoveredCount;
  // The hub's current menu model.
  std::function<kvz::MenuModel()> menuModel;
  std::function<void()> startRecording;
  // Builds the captions tab; asked only when `captions` reports support.
  std::function<SettingsTab*()> captionsTab;
  // The recordings root folder.
  QString recordingsRoot;
  // The hub's delete of a pending upload (with its session); none: the queue's own.
  std::function<void(const std::string& fileName)> discardUpload;
};

}  // namespace welm
