#include "Capture/SoundServer/WebRtcEchoCanceller.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <QLoggingCategory>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

Q_LOGGING_CATEGORY(lcEcho, "co.quorvanelab.kvz.EchoCanceller")

namespace welm {

namespace {
void check(int status, const char* what) {
  if (status != webrtc::AudioProcessing::kNoError)
    throw std::runtime_error(std::string("WebRTC audio processing: ") + what + " failed (" + std::to_string(status) + ")");
}
}  // namespace

WebRtcEchoCanceller::WebRtcEchoCanceller(int sampleRate)
    : sampleRate_(sampleRate),
      chunkFrames_(sampleRate > 0 ? static_cast<std::size_t>(sampleRate / 100) : 0) {
  bool native = false;
  for (std::size_t i = 0; i < webrtc::AudioProcessing::kNumNativeSampleRates; ++i)
    native = native || webrtc::AudioProcessing::kNativeSampleRatesHz[i] == sampleRate;
  if (!native) throw std::runtime_error("WebRTC audio processing does not run at " + std::to_string(sampleRate) + " Hz");

  webrtc::Config config;
  // The delay between what the monitor hands us and what the microphone hears is unknown and may
  // be long (a Bluetooth headset); let the module find it, with the longer filter.
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(false));
  config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
  apm_.reset(webrtc::AudioProcessing::Create(config));
  if (!apm_) throw std::runtime_error("WebRTC audio processing could not be created");

  webrtc::ProcessingConfig streams;
  for (auto& stream : streams.streams) stream = webrtc::StreamConfig(sampleRate, 1);
  check(apm_->Initialize(streams), "initialize");
  check(apm_->high_pass_filter()->Enable(false), "high-pass filter");
  check(apm_->noise_suppression()->Enable(false), "noise suppression");
  check(apm_->gain_control()->Enable(false), "gain control");
  check(apm_->echo_cancellation()->enable_drift_compensation(false), "drift compensation");
  check(apm_->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kLowSuppression),
        "suppression level");
  check(apm_->echo_cancellation()->Enable(true), "echo cancellation");
  farPending_.reserve(chunkFrames_ * 2);
  nearPending_.reserve(chunkFrames_ * 2);
  scratch_.resize(chunkFrames_);
  // Until the module has seen any far side it passes the microphone through as it is; at the first
  // far chunk it switches to its processed output, which lies a few samples later and starts with
  // a blank: a click and a dip in the middle of the user's voice wherever the reference first comes
  // (an idle output's monitor delivers nothing until something plays). A chunk of silence now puts
  // that switch before the first microphone sample.
  const std::vector<float> silence(chunkFrames_, 0.0f);
  analyzeFarEnd(silence.data(), silence.size());
}

WebRtcEchoCanceller::~WebRtcEchoCanceller() = default;

void WebRtcEchoCanceller::setDelayHint(std::chrono::milliseconds delay) {
  delayMs_ = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, 500));
}

void WebRtcEchoCanceller::analyzeFarEnd(const float* samples, std::size_t count) {
  const webrtc::StreamConfig config(sampleRate_, 1);
  farPending_.insert(farPending_.end(), samples, samples + count);
  std::size_t offset = 0;
  for (; offset + chunkFrames_ <= farPending_.size(); offset += chunkFrames_) {
    const float* source = farPending_.data() + offset;
    float* destination = scratch_.data();
    const int status = apm_->ProcessReverseStream(&source, config, config, &destination);
    if (status != webrtc::AudioProcessing::kNoError && !reportedFailure_) {
      reportedFailure_ = true;
      qCWarning(lcEcho, "far-end analysis failed: %d", status);
    }
  }
  farPending_.erase(farPending_.begin(), farPending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void WebRtcEchoCanceller::processNearEnd(const float* samples, std::size_t count, std::vector<float>& out) {
  std::size_t used = 0;
  // Complete a pending chunk first, then process whole chunks straight from the input.
  if (!nearPending_.empty()) {
    used = std::min(count, chunkFrames_ - nearPending_.size());
    nearPending_.insert(nearPending_.end(), samples, samples + used);
    if (nearPending_.size() < chunkFrames_) return;
    processChunk(nearPending_.data(), out);
    nearPending_.clear();
  }
  for (; used + chunkFrames_ <= count; used += chunkFrames_) processChunk(samples + used, out);
  nearPending_.insert(nearPending_.end(), samples + used, samples + count);
}

void WebRtcEchoCanceller::flushNearEnd(std::vector<float>& out) {
  if (nearPending_.empty()) return;
  const std::size_t frames = nearPending_.size();
  nearPending_.resize(chunkFrames_, 0.0f);
  processChunk(nearPending_.data(), out);
  out.resize(out.size() - (chunkFrames_ - frames));
  nearPending_.clear();
}

void WebRtcEchoCanceller::processChunk(const float* chunk, std::vector<float>& out) {
  const webrtc::StreamConfig config(sampleRate_, 1);
  const std::size_t start = out.size();
  out.resize(start + chunkFrames_);
  float* destination = out.data() + start;
  apm_->set_stream_delay_ms(delayMs_);
  const int status = apm_->ProcessStream(&chunk, config, config, &destination);
  if (status != webrtc::AudioProcessing::kNoError) {
    // Hand the microphone on unprocessed rather than lose it.
    std::copy(chunk, chunk + chunkFrames_, destination);
    if (!reportedFailure_) {
      reportedFailure_ = true;
      qCWarning(lcEcho, "echo cancellation failed: %d; passing the microphone through", status);
    }
  }
}

}  // namespace welm
