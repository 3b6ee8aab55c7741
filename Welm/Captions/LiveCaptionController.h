#pragma once
// Live captions of a recording: owns the caption settings, the lane table the audio threads feed
// and the speech engine of the current caption run; publishes the caption feed, the failure text,
// the model download's progress and the locale lists. Every final line goes on to live cleanup.
// Main thread only, except the lane table.
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "Captions/CaptionLaneTable.h"
#include "Captions/CaptionPanelPresenter.h"
#include "Captions/CaptionSettings.h"
#include "Captions/CaptionSpeechEngine.h"
#include "Captions/LiveCleanupSink.h"
#include "Captions/RecordingCaptions.h"
#include "KVZCore/Captions/CaptionFeed.h"

namespace welm {

class LiveCaptionController final : public QObject, public RecordingCaptions {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using PanelFactory = std::function<std::unique_ptr<CaptionPanelPresenter>()>;
  static constexpr double laneInputRate = 48000;

  LiveCaptionController(std::shared_ptr<LiveCleanupSink> cleanup, std::shared_ptr<SpeechBackend> backend,
                        std::unique_ptr<CaptionSettings> settings = nullptr, Clock clock = nullptr,
                        QObject* parent = nullptr);
  ~LiveCaptionController() override;

  const kvz::CaptionFeed& feed() const { return feed_; }
  const std::optional<std::string>& failure() const { return failure_; }
  std::optional<double> downloadFraction() const { return downloadFraction_; }
  bool isRunning() const { return isRunning_; }
  bool panelVisible() const override { return panelVisible_; }
  const std::vector<std::string>& supportedLocales() const { return supportedLocales_; }
  const std::vector<std::string>& installedLocales() const { return installedLocales_; }
  CaptionSettings& settings() { return *settings_; }
  LiveCleanupSink& cleanup() { return *cleanup_; }
  const std::shared_ptr<CaptionLaneTable>& lanes() const { return lanes_; }
  bool hasEngine() const { return engine_ != nullptr; }
  // Buffers the current run's recognizers dropped because they fell behind.
  std::int64_t droppedBuffers() const { return engine_ ? engine_->dropped() : 0; }

  void start();
  void stop();
  void showPanel(bool isRecording) override;
  void hidePanel() override;
  // The chosen language's model is missing and can be downloaded here.
  bool needsDownload() const;
  // The chosen language has no model here and cannot get one (known once the lists are).
  bool localeUnsupported() const;
  void downloadModel();
  void clearRecordingStartedAt() { recordingStartedAt_.reset(); }
  // Makes the panel's presenter on the first showPanel; without one, showing only logs.
  void setPanelFactory(PanelFactory make) { makePanel_ = std::move(make); }
  CaptionPanelPresenter* panel() const { return panel_.get(); }

  // RecordingCaptions
  bool supported() const override { return supported_; }
  void refreshLocales() override;
  void recordingWillStart() override;
  void recordingStarted() override;
  void recordingStopped() override;
  SampleCallback micSamples() override;
  SampleCallback systemSamples() override;

 signals:
  void changed();

 private:
  CaptionSpeechEngine::Handlers engineHandlers(const std::shared_ptr<CaptionSpeechEngine>& engine,
                                               std::uint64_t generation);
  static std::function<void(double)> progressReporter(QPointer<LiveCaptionController> self, std::uint64_t download);
  QCoro::Task<> runStart(std::shared_ptr<CaptionSpeechEngine> engine, std::uint64_t generation,
                         QFuture<void> previousReleased);
  QCoro::Task<> runShutdown(std::shared_ptr<CaptionSpeechEngine> engine);
  QCoro::Task<> runRefresh();
  QCoro::Task<> runDownload(std::string locale, std::uint64_t download);
  void fail(const std::string& message);
  void onFinal(kvz::CaptionSpeaker speaker, const std::string& text);

  std::shared_ptr<LiveCleanupSink> cleanup_;
  std::shared_ptr<SpeechBackend> backend_;
  std::unique_ptr<CaptionSettings> settings_;
  Clock clock_;
  bool supported_ = false;
  kvz::CaptionFeed feed_{6};
  std::optional<std::string> failure_;
  std::optional<double> downloadFraction_;
  bool isRunning_ = false;
  bool panelVisible_ = false;
  bool panelLogged_ = false;
  PanelFactory makePanel_;
  std::unique_ptr<CaptionPanelPresenter> panel_;
  std::vector<std::string> supportedLocales_;
  std::vector<std::string> installedLocales_;
  std::optional<std::chrono::steady_clock::time_point> recordingStartedAt_;
  const std::shared_ptr<CaptionLaneTable> lanes_ = std::make_shared<CaptionLaneTable>();
  std::shared_ptr<CaptionSpeechEngine> engine_;
  // Of the last engine given up; a new run starts its recognizers once it has settled.
  QFuture<void> lastReleased_;
  std::uint64_t generation_ = 0;  // of the newest started run
  std::uint64_t download_ = 0;    // of the newest started download
};

}  // namespace welm
