#pragma once
// The caption panel over the real controllers: a live caption controller on the scripted speech
// engine, live cleanup on the stand-in with a fake clock, and the panel controller keeping its
// position in a temporary defaults file.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "API/APIClient.h"
#include "Captions/CaptionPanelBody.h"
#include "Captions/CaptionPanelController.h"
#include "Captions/CaptionPanelView.h"
#include "Captions/CaptionPanelWindow.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/LiveCleanupController.h"
#include "EventLoopWait.h"
#include "Platform/DetachedTask.h"
#include "ScriptedSpeechBackend.h"
#include "StandinServer.h"

namespace welm::test {

class CaptionPanelRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.start());
    server.model().addToken("test-token");
    api = std::make_unique<APIClient>(QUrl(QString::fromStdString(server.baseUrl())), QStringLiteral("test-token"));
    makeControllers();
  }
  void TearDown() override {
    captions.reset();
    cleanup.reset();
    drainDetachedTasks();
    api.reset();
    server.stop();
  }

  UserDefaults defaults() const { return UserDefaults(dir.filePath(QStringLiteral("Welm.conf"))); }

  // A fresh pair of controllers over the same defaults: what the next run of the application has.
  void makeControllers() {
    captions.reset();
    LiveCleanupController::Options options;
    options.now = [this] { return cleanupClock; };
    cleanup = std::make_shared<LiveCleanupController>(api.get(), options);
    auto settings = std::make_unique<CaptionSettings>(defaults());
    settings->setEnabled(true);
    settings->setLocaleIdentifier("en-US");
    captions = std::make_unique<LiveCaptionController>(cleanup, backend, std::move(settings),
                                                       [this] { return captionClock; });
    captions->setPanelFactory([this] {
      auto made = std::make_unique<CaptionPanelController>(cleanup.get(), defaults());
      presenter = made.get();
      return made;
    });
    presenter = nullptr;
  }

  // Shows the panel during a recording and waits for both recognizers.
  void showWhileRecording() {
    captions->recordingWillStart();
    captions->showPanel(true);
    ASSERT_TRUE(waitUntil([&] { return backend->made() >= 2 && captions->hasEngine(); }));
  }

  CaptionPanelWindow* panel() const { return presenter ? presenter->panel() : nullptr; }
  CaptionPanelBody* body() const {
    return panel() ? panel()->findChild<CaptionPanelBody*>() : nullptr;
  }

  QTemporaryDir dir;
  standin::StandinServer server;
  std::unique_ptr<APIClient> api;
  std::shared_ptr<ScriptedSpeechBackend> backend = std::make_shared<ScriptedSpeechBackend>();
  std::shared_ptr<LiveCleanupController> cleanup;
  std::unique_ptr<LiveCaptionController> captions;
  CaptionPanelController* presenter = nullptr;
  double cleanupClock = 1000;
  std::chrono::steady_clock::time_point captionClock{};
};

}  // namespace welm::test
