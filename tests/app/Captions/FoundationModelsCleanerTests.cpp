/*
 * Checks how FoundationModelsCleaner turns caption lines into repaired paragraphs and a running
 * summary, with a scripted model that records each call. The cleaner asks once per line and then
 * once for the summary, whose prompt is built from the lines as they came out. An answer that
 * fails or adds content leaves the raw line, and a failed or blank summary leaves the previous
 * one. The last test puts the cleaner behind a LiveCleanupRunner whose server calls all fail, to
 * show when it takes over.
 */
#include <memory>

#include <gtest/gtest.h>

#include "AwaitTask.h"
#include "Captions/FoundationModelsCleaner.h"
#include "Captions/LiveCleanupRun.h"
#include "Captions/UnavailableLanguageModel.h"
#include "KVZCore/Captions/LiveCleanupFailure.h"
#include "LogCapture.h"
#include "ScriptedLanguageModel.h"

namespace welm::test {
namespace {

using kvz::CaptionSpeaker;
using kvz::LiveCleanupLine;
using kvz::LiveCleanupResponse;

// The second line has no start time, so cleaning has to work without one.
const std::vector<LiveCleanupLine> kLines{{CaptionSpeaker::me, "uh so the plan is ready", 1.0},
                                             {CaptionSpeaker::farSide, "great great thanks", std::nullopt}};

// The instruction texts are written out in full and compared for equality, so a change of wording
// in the cleaner has to be made here as well.
const char* const kEnglishRepair =
    "You repair ONE line of on-device speech-recognition caption text from a meeting.\n"
    "1) Remove filler words (uh, um, you know, yeah yeah) and stuttered repetitions.\n"
    "2) Fix a word only when the context makes the mistake certain. Otherwise leave it exactly as it is.\n"
    "3) Never invent content. Do not add facts, numbers, names or conclusions that were not said.\n"
    "4) Do not answer the line. Reply with the repaired line only, with no preamble.";
const char* const kKoreanRepair =
    "당신은 회의 중 기기 안에서 만들어진 자동 자막 한 줄을 고치는 교정자입니다.\n"
    "1) 말버릇과 군더더기(어, 음, 그, 아, 네네, 뭐)와 같은 말의 반복을 지웁니다.\n"
    "2) 문맥상 분명히 잘못 인식된 낱말만 바로잡습니다. 확신이 없으면 원문 그대로 둡니다.\n"
    "3) 내용을 지어내지 않습니다. 말하지 않은 사실, 숫자, 이름, 결론을 덧붙이지 않습니다.\n"
    "4) 질문에 답하지 않습니다. 설명도 머리말도 붙이지 않고, 고친 문장만 그대로 돌려줍니다.";
const char* const kEnglishSummary =
    "You summarise a meeting. Using only what the given lines say, write at most two sentences.\n"
    "Never invent content. Reply with the summary only.";
const char* const kKoreanSummary =
    "당신은 회의 내용을 요약합니다. 주어진 대화에 있는 내용만 보고 한국어 두 문장 이내로 짧게 요약합니다.\n"
    "없는 내용을 지어내지 않습니다. 요약문만 돌려줍니다.";

// The language part of the locale decides, whatever its case or separator: "KO_kr" gets the Korean
// texts. Any other language here, such as "ja-JP", gets the English ones.
TEST(FoundationModelsCleaner, ChoosesInstructionsByLanguage) {
  const struct {
    const char* locale;
    const char* repair;
    const char* summary;
  } cases[]{{"ko-KR", kKoreanRepair, kKoreanSummary},
            {"ko", kKoreanRepair, kKoreanSummary},
            {"KO_kr", kKoreanRepair, kKoreanSummary},
            {"en-US", kEnglishRepair, kEnglishSummary},
            {"ja-JP", kEnglishRepair, kEnglishSummary}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    auto model = std::make_shared<ScriptedLanguageModel>();
    // The answer for each call that has no scripted one, here both lines and the summary.
    model->otherwise = "fine";
    FoundationModelsCleaner cleaner(model);
    await(cleaner.clean(kLines, c.locale, std::nullopt));
    // Two lines and one summary make three calls. The ASSERT also keeps the indexes below in
    // range.
    ASSERT_EQ(model->calls.size(), 3u);
    // A fresh session per line holding only that line, then the summary, all at 0.1.
    EXPECT_EQ(model->calls[0].instructions, c.repair);
    EXPECT_EQ(model->calls[0].prompt, kLines[0].text);
    EXPECT_EQ(model->calls[1].instructions, c.repair);
    EXPECT_EQ(model->calls[1].prompt, kLines[1].text);
    EXPECT_EQ(model->calls[2].instructions, c.summary);
    for (const auto& call : model->calls) EXPECT_DOUBLE_EQ(call.temperature, 0.1);
  }
}

TEST(FoundationModelsCleaner, GuardsEachLineAndSummarisesTheResult) {
  auto model = std::make_shared<ScriptedLanguageModel>();
  // Used in call order: the first loses its "Caption:" label, the second brings in a 300 that
  // nobody said, and the third is the summary, which loses its outer spaces and line break.
  model->answers = {"Caption: so the plan is ready", "great thanks, 300 of them", "  They agreed.\n"};
  FoundationModelsCleaner cleaner(model);
  const LiveCleanupResponse response = await(cleaner.clean(kLines, "en-US", std::nullopt));
  ASSERT_EQ(response.paragraphs.size(), 2u);
  // Paragraphs name the speakers "me" and "far", while the summary prompt below labels them in
  // Korean, also for an English meeting.
  EXPECT_EQ(response.paragraphs[0].speaker, "me");
  EXPECT_EQ(response.paragraphs[0].text, "so the plan is ready");
  // An answer that adds a number comes back as the raw line.
  EXPECT_EQ(response.paragraphs[1].speaker, "far");
  // The summary prompt is built from this kept line too, so the rejected 300 can't get into the
  // summary that way.
  EXPECT_EQ(response.paragraphs[1].text, "great great thanks");
  EXPECT_EQ(response.summary, "They agreed.");
  // A response made on the device reports neither a model name nor usage.
  EXPECT_FALSE(response.model || response.usage);
  // No previous summary: the prompt is the lines alone.
  EXPECT_EQ(model->calls[2].prompt, "나: so the plan is ready\n상대: great great thanks");
}

// The headings around the previous summary follow the language; the speaker labels do not.
TEST(FoundationModelsCleaner, SummaryPromptCarriesThePreviousSummary) {
  const struct {
    const char* locale;
    const char* prompt;
  } cases[]{{"en-US", "Summary so far: Budget set.\n\nNew lines:\n나: x\n상대: x"},
            {"ko-KR", "지금까지 요약: Budget set.\n\n새 대화:\n나: x\n상대: x"}};
  for (const auto& c : cases) {
    auto model = std::make_shared<ScriptedLanguageModel>();
    // Both lines come back as "x", so the expected prompts show that the repaired text is
    // summarised and not "a" and "b".
    model->otherwise = "x";
    FoundationModelsCleaner cleaner(model);
    const std::vector<LiveCleanupLine> lines{{CaptionSpeaker::me, "a", 0.0},
                                                {CaptionSpeaker::farSide, "b", 1.0}};
    await(cleaner.clean(lines, c.locale, "Budget set."));
    ASSERT_EQ(model->calls.size(), 3u);
    EXPECT_EQ(model->calls[2].prompt, c.prompt);
  }
}

TEST(FoundationModelsCleaner, FailedCallsKeepLinesRawAndThePreviousSummary) {
  // Run with and without a previous summary, because both must survive a summary call that fails.
  for (const std::optional<std::string>& previous : {std::optional<std::string>("Earlier."), std::optional<std::string>()}) {
    auto model = std::make_shared<ScriptedLanguageModel>();  // every call fails
    FoundationModelsCleaner cleaner(model);
    LogCapture log;
    const LiveCleanupResponse response = await(cleaner.clean(kLines, "en-US", previous));
    ASSERT_EQ(response.paragraphs.size(), 2u);
    EXPECT_EQ(response.paragraphs[0].text, kLines[0].text);
    EXPECT_EQ(response.paragraphs[1].speaker, "far");
    EXPECT_EQ(response.paragraphs[1].text, kLines[1].text);
    // With nothing to keep, the summary is an empty text and not a missing one.
    EXPECT_EQ(response.summary, previous.value_or(""));
    EXPECT_TRUE(log.contains("on-device cleaner kept 2 line(s) raw"));
  }
  // A blank summary answer keeps the previous one too.
  auto model = std::make_shared<ScriptedLanguageModel>();
  // Two line answers, then a summary that is empty once trimmed.
  model->answers = {"a", "b", " \n "};
  FoundationModelsCleaner cleaner(model);
  EXPECT_EQ(await(cleaner.clean(kLines, "en-US", "Earlier.")).summary, "Earlier.");
}

TEST(FoundationModelsCleaner, UnavailableModelThrowsWithoutAsking) {
  auto scripted = std::make_shared<ScriptedLanguageModel>();
  scripted->available = false;
  // One model that reports itself unavailable and one that is unavailable by type must look the
  // same to the caller.
  for (const std::shared_ptr<LanguageModel>& model :
       {std::shared_ptr<LanguageModel>(scripted), std::shared_ptr<LanguageModel>(std::make_shared<UnavailableLanguageModel>())}) {
    FoundationModelsCleaner cleaner(model);
    EXPECT_FALSE(cleaner.isAvailable());
    const auto failure = awaitError<kvz::LiveCleanupFailure>(cleaner.clean(kLines, "ko-KR", std::nullopt));
    ASSERT_TRUE(failure);
    // No server was involved, so the failure has a reason but no HTTP status.
    EXPECT_EQ(*failure, kvz::LiveCleanupFailure(std::nullopt, "on_device_unavailable"));
  }
  // Availability is checked before the first prompt, so no line reaches the model.
  EXPECT_TRUE(scripted->calls.empty());
}

// A backend whose every call fails with one status.
class FailingTransport final : public LiveCleanupSender {
 public:
  explicit FailingTransport(int status) : status_(status) {}
  // Counts attempts, including those that fail, which makes a retry visible.
  int sends = 0;
  QCoro::Task<LiveCleanupResponse> send(kvz::LiveCleanupRequest) override {
    ++sends;
    throw kvz::LiveCleanupFailure(status_, std::nullopt);
    // Not reached, but it makes this function a coroutine. Without it the throw would leave the
    // call to send() itself instead of coming out where the task is awaited.
    co_return LiveCleanupResponse{};
  }

 private:
  int status_;
};

// A 429 is sent once and a 500 is tried a second time. After that the cleaner gets the chunk, and
// if it is unavailable the chunk stays raw.
TEST(FoundationModelsCleaner, RunnerFallsBackToItOrKeepsTheChunkRaw) {
  const auto answering = std::make_shared<ScriptedLanguageModel>();
  answering->otherwise = "so the plan is ready";
  const struct {
    const char* name;
    std::shared_ptr<LanguageModel> model;
    int status;
    kvz::LiveCleanupOutcome outcome;
    int sends;
    std::int64_t onDeviceChunks, rawChunks;
  } cases[]{
      {"429, unavailable", std::make_shared<UnavailableLanguageModel>(), 429, kvz::LiveCleanupOutcome::rawOnly, 1,
       0, 1},
      {"500 twice, unavailable", std::make_shared<UnavailableLanguageModel>(), 500,
       kvz::LiveCleanupOutcome::rawOnly, 2, 0, 1},
      {"429, a model that answers", answering, 429, kvz::LiveCleanupOutcome::onDevice, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new runner for each case, so the session counters start at zero.
    auto runner = std::make_shared<kvz::LiveCleanupRunner>("0F4B7C2E-1111-4222-8333-944445555666", "en-US");
    for (const auto& line : kLines) runner->append(line.speaker, line.text, line.startSec);
    const auto transport = std::make_shared<FailingTransport>(c.status);
    const auto cleaner = std::make_shared<FoundationModelsCleaner>(c.model);
    EXPECT_EQ(await(runLiveCleanup(runner, LiveCleanupCall::tick, transport, cleaner)), c.outcome);
    EXPECT_EQ(transport->sends, c.sends);
    const auto& session = runner->session();
    EXPECT_EQ(session.onDeviceChunks, c.onDeviceChunks);
    EXPECT_EQ(session.rawChunks, c.rawChunks);
    // Counts answered calls, so it stays at zero even when the transport was tried twice.
    EXPECT_EQ(session.serverCalls, 0);
    // Neither status ends the session; later chunks may still go to the server.
    EXPECT_FALSE(session.stopped);
    EXPECT_FALSE(runner->working());
    // The server's failure is the one that is kept: the cleaner's own "on_device_unavailable"
    // doesn't replace it, and a successful repair on the device doesn't clear it.
    EXPECT_EQ(runner->lastFailure(), kvz::LiveCleanupFailure(c.status, std::nullopt));
  }
}

}  // namespace
}  // namespace welm::test
