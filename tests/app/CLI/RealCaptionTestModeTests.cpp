// The caption test as a user runs it, on a private sound server: the `welm` program records while
// the speech synthesizer speaks into the server's output.
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

#include "PrivateSoundServer.h"
#include "SanitizerSlowdown.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"
#include "StandinServer.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

namespace {

namespace fs = std::filesystem;

// Seconds more for the recognizer's model to load before the sentence is spoken: loading it takes
// several times as long under the thread sanitizer.
constexpr int kLoadAllowance = welm::test::kKeepsRealTimePace ? 0 : 12;

class RealCaptionTestMode : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = welm::test::PrivateSoundServer::start();
    if (server_ == nullptr) GTEST_SKIP() << "pulseaudio could not start a private server";
    env_.emplace("PULSE_SERVER", QByteArray::fromStdString(server_->address()));
  }

  std::unique_ptr<welm::test::PrivateSoundServer> server_;
  std::optional<welm::test::ScopedEnv> env_;
  welm::test::TemporaryDataHome home_;
  QTemporaryDir cwd_;
};

TEST_F(RealCaptionTestMode, KoreanIsRefusedAtOnceWithItsText) {
  const auto begun = std::chrono::steady_clock::now();
  const auto run = welm::test::runWelm({"--caption-test", "3", "--locale", "ko-KR"}, cwd_.path().toStdString());
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("caption failure: 한국어는 이 컴퓨터에서 자막을 만들 수 없어요\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("first caption after never\nlines 0, finalized 0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("model for ko-KR is not installed, downloading"), std::string::npos) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60)) << "no wait for a download";
}

TEST_F(RealCaptionTestMode, EnglishSpeechOnTheOutputGivesFarSideLines) {
  const fs::path folder = cwd_.path().toStdString();
  std::vector<std::string> arguments{
      "--caption-test", std::to_string(12 + kLoadAllowance), "--locale", "en-US", "--say",
      "Good morning everyone. Let us review the budget for the next quarter. The numbers look fine.",
      "--json-out", "r.json"};
  if (kLoadAllowance > 0) arguments.insert(arguments.end(), {"--say-delay", std::to_string(kLoadAllowance)});
  const auto run = welm::test::runWelm(arguments, folder);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("locale en-US, installed en-US, supported 1\n"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("CAPTION LINES (latency = seconds from recording start to the line's FIRST appearance)"),
            std::string::npos);
  const auto report = kvz::Json::parse(welm::test::readText(folder / "r.json"));
  EXPECT_EQ(welm::test::keysOf(report),
            (std::vector<std::string>{"cleanup", "failure", "finalizedCount", "firstCaptionLatencySeconds",
                                      "lineCount", "lines", "locale", "mode", "seconds", "systemAudio"}));
  EXPECT_EQ(report["locale"], "en-US");
  EXPECT_EQ(report["failure"], "");
  EXPECT_EQ(report["systemAudio"], "running");
  ASSERT_GE(report["lineCount"].get<int>(), 1);
  EXPECT_GT(report["firstCaptionLatencySeconds"].get<double>(), 0);
  for (const auto& line : report["lines"]) {
    EXPECT_EQ(line["speaker"], "farSide") << line.dump();
    EXPECT_EQ(line["label"], "상대");
    EXPECT_FALSE(line["text"].get<std::string>().empty());
  }
  std::printf("first caption after %.2f s\n", report["firstCaptionLatencySeconds"].get<double>());
}

// Live cleanup against the stand-in, with a token as pairing gives it.
class RealCaptionTestModeWithCleanup : public RealCaptionTestMode {
 protected:
  void SetUp() override {
    RealCaptionTestMode::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(standin_.start());
    token_ = standin_.model().issueToken();
    tokenEnv_.emplace("WELM_LIVE_CLEANUP_TEST_TOKEN", QByteArray::fromStdString(token_));
  }
  void TearDown() override { standin_.stop(); }

  std::size_t cleanupRequests() const { return standin_.requests(welm::standin::routes::kLiveCleanup).size(); }

  static constexpr const char* kSpeech =
      "Good morning everyone. Let us review the budget for the next quarter. The numbers look fine.";

  welm::standin::StandinServer standin_;
  std::string token_;
  std::optional<welm::test::ScopedEnv> tokenEnv_;
};

TEST_F(RealCaptionTestModeWithCleanup, FinalLinesAreCleanedByTheServerInChunks) {
  const fs::path folder = cwd_.path().toStdString();
  // The recognizer's model loads after the recording starts (seconds on a busy machine); a short
  // delay keeps the sentence from being spoken before anyone listens.
  const auto run = welm::test::runWelm({"--caption-test", std::to_string(20 + kLoadAllowance), "--locale", "en-US",
                                        "--say", kSpeech, "--say-delay", std::to_string(3 + kLoadAllowance),
                                        "--cleanup-base", standin_.baseUrl(),
                                        "--cleanup-every", "5", "--json-out", "r.json"},
                                       folder);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("live cleanup against " + standin_.baseUrl()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(", a chunk every 5.0s\non-device fallback available: false\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cleanup chunk -> server\n"), std::string::npos) << run.err;
  // The token travels only in the requests' header.
  EXPECT_EQ(run.out.find(token_), std::string::npos);
  EXPECT_EQ(run.err.find(token_), std::string::npos);
  const auto requests = standin_.requests(welm::standin::routes::kLiveCleanup);
  ASSERT_GE(requests.size(), 1u);
  for (const auto& request : requests) EXPECT_EQ(request.header("authorization"), "Bearer " + token_);

  const auto report = kvz::Json::parse(welm::test::readText(folder / "r.json"));
  const auto& cleanup = report["cleanup"];
  EXPECT_EQ(cleanup["enabled"], true);
  EXPECT_EQ(cleanup["onDeviceAvailable"], false);
  const auto outcomes = cleanup["outcomes"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "server"), outcomes.end()) << cleanup.dump();
  ASSERT_GE(cleanup["paragraphs"].size(), 1u) << cleanup.dump();
  for (const auto& paragraph : cleanup["paragraphs"]) {
    EXPECT_EQ(paragraph["source"], "server");
    EXPECT_EQ(paragraph["speaker"], "farSide");
    // The stand-in answers with the lines as they came, so each paragraph also shows in the panel log.
    EXPECT_NE(run.out.find("  상대: " + paragraph["text"].get<std::string>() + "\n"), std::string::npos) << run.out;
  }
  EXPECT_FALSE(cleanup["summary"].get<std::string>().empty());
  EXPECT_EQ(cleanup["summaryOnDevice"], false);
  EXPECT_NE(run.out.find("\nPANEL LOG, 정리된 내용\n  chunk outcomes: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  지금까지 요약: " + cleanup["summary"].get<std::string>() + "\n"), std::string::npos)
      << run.out;
}

TEST_F(RealCaptionTestModeWithCleanup, NoCleanupSendsNothing) {
  const auto run = welm::test::runWelm({"--caption-test", "12", "--locale", "en-US", "--say", kSpeech,
                                        "--say-delay", "2", "--cleanup-base", standin_.baseUrl(),
                                        "--cleanup-every", "2", "--no-cleanup"},
                                       cwd_.path().toStdString());
  // Whether or not the busy machine let a line through in time (status 0 or 1), the output shows
  // that cleanup never started.
  ASSERT_NE(run.status, 2) << run.out << run.err;
  EXPECT_EQ(cleanupRequests(), 0u);
  EXPECT_EQ(run.err.find("live cleanup"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("PANEL LOG"), std::string::npos) << run.out;
}

}  // namespace
