/*
 * Turns a chunk of caption lines into repaired paragraphs and a running summary. clean() asks the
 * model about one line after another, then hands the finished paragraphs to summarise(), so the
 * summary is built from repaired text where the repair held. Each step has a fallback, which lets
 * one bad answer cost a single line or one summary update, not the chunk.
 */
#include "Captions/FoundationModelsCleaner.h"

#include <QLoggingCategory>

#include "KVZCore/Captions/LiveCleanupFailure.h"
#include "KVZCore/Captions/LiveCleanupWire.h"
#include "KVZCore/Captions/OnDeviceCleanerPrompts.h"
#include "KVZCore/Captions/OnDeviceGuard.h"
#include "KVZCore/Text/Text.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcOnDevice, "co.quorvanelab.kvz.LiveCleanupOnDevice")

namespace prompts = kvz::OnDeviceCleanerPrompts;

}  // namespace

FoundationModelsCleaner::FoundationModelsCleaner(std::shared_ptr<LanguageModel> model) : model_(std::move(model)) {}

bool FoundationModelsCleaner::isAvailable() const { return model_ && model_->isAvailable(); }

QCoro::Task<kvz::LiveCleanupResponse> FoundationModelsCleaner::clean(std::vector<kvz::LiveCleanupLine> lines,
                                                                       std::string locale,
                                                                       std::optional<std::string> previousSummary) {
  // Inside a coroutine this throw is kept in the task and reaches the caller when it awaits.
  if (!isAvailable()) throw kvz::LiveCleanupFailure(std::nullopt, "on_device_unavailable");
  // The model stays alive for the whole chunk even if the cleaner is dropped meanwhile.
  const std::shared_ptr<LanguageModel> model = model_;
  const bool korean = prompts::isKorean(locale);
  const std::string instructions = prompts::repairInstructions(korean);

  kvz::LiveCleanupResponse response;
  long keptRaw = 0;
  for (const kvz::LiveCleanupLine& line : lines) {
    std::string text;
    try {
      // A throw from the model or from the guard on the next line lands in the same catch.
      const std::string answer = co_await model->respond(instructions, line.text, prompts::temperature);
      text = kvz::OnDeviceGuard::accept(answer, line.text);
    } catch (...) {
      text = line.text;
      ++keptRaw;
    }
    // Pushed on both paths, so paragraphs match the input in count and order: five lines with two
    // failures give five paragraphs and keptRaw 2.
    response.paragraphs.push_back({std::string(kvz::LiveCleanupWire::speakerCode(line.speaker)), std::move(text)});
  }
  if (keptRaw > 0) qCInfo(lcOnDevice, "on-device cleaner kept %ld line(s) raw", keptRaw);
  response.summary = co_await summarise(response.paragraphs, model, korean, std::move(previousSummary));
  co_return response;
}

QCoro::Task<std::string> FoundationModelsCleaner::summarise(
    std::vector<kvz::LiveCleanupResponse::Paragraph> paragraphs, std::shared_ptr<LanguageModel> model,
    bool korean, std::optional<std::string> previousSummary) {
  const std::string previous = previousSummary.value_or(std::string());
  const std::string lines = prompts::transcriptLines(paragraphs);
  if (lines.empty() || !model) co_return previous;
  // Gets the optional itself, not `previous`, so the prompt can tell no summary from an empty one.
  const std::string prompt = prompts::summaryPrompt(lines, korean, previousSummary);
  std::string answer;
  try {
    answer = co_await model->respond(prompts::summaryInstructions(korean), prompt, prompts::temperature);
  } catch (...) {
    co_return previous;
  }
  const std::string summary = kvz::text::trimmed(answer);
  co_return summary.empty() ? previous : summary;
}

}  // namespace welm
