#include <cmath>
#include <vector>

#include <QTest>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Upload/QueueingRecordingSink.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include "UploadTestSupport.h"

using kvz::FinishedRecording;
using kvz::UploadLedger;
using welm::QueueingRecordingSink;
using welm::UploadStore;
using welm::test::LogCapture;
using welm::test::TemporaryDataHome;
using welm::test::recordingIn;

using Block = UploadLedger::EnqueueBlock;
using Result = UploadStore::EnqueueResult;

namespace {

// The sink's own lines, without the category prefix.
std::vector<std::string> sinkLines(const LogCapture& log) {
  const QString prefix = QStringLiteral("co.quorvanelab.kvz.Sink: ");
  std::vector<std::string> out;
  for (const QString& line : log.lines()) {
    if (line.startsWith(prefix)) out.push_back(line.mid(prefix.size()).toStdString());
  }
  return out;
}

constexpr const char* kMeta = R"({"callId":"c-7","participants":["Kim Minji"]})";

// A sink whose owner and metadata the test sets, recording every outcome.
struct SinkHarness {
  std::optional<std::string> owner = "user-secret-id";
  std::optional<std::string> meta;
  std::vector<std::pair<FinishedRecording, Result>> outcomes;
  // The metadata is read on the sink's worker, never on the main thread (it reads the spool).
  std::atomic<int> metaReadsOnMainThread = 0;
  QueueingRecordingSink sink{[this] { return owner; },
                             [this](const FinishedRecording&) {
                               return QueueingRecordingSink::MeetingMetaReader([this, copy = meta] {
                                 if (QThread::currentThread() == qApp->thread()) ++metaReadsOnMainThread;
                                 return copy;
                               });
                             },
                             [this](const FinishedRecording& r, const Result& result) { outcomes.emplace_back(r, result); }};

  bool waitFor(std::size_t count) {
    return QTest::qWaitFor([&] { return outcomes.size() >= count; }, 30000);
  }
};

TEST(QueueingRecordingSink, SecondDeliveryOfTheSameRecordingIsADuplicate) {
  TemporaryDataHome home;
  SinkHarness harness;
  harness.meta = kMeta;
  const FinishedRecording recording = recordingIn(home, "20240501-101500-AB12", 90);
  LogCapture log;

  harness.sink.deliver(recording);
  harness.sink.deliver(recording);
  ASSERT_TRUE(harness.waitFor(2));

  const std::string fileName = "pending-20240501-101500-AB12.m4a";
  ASSERT_EQ(harness.outcomes[0].second.kind(), Result::Kind::queued);
  EXPECT_EQ(harness.outcomes[0].second.manifest()->meetingMeta, kMeta);
  EXPECT_EQ(harness.outcomes[0].second.manifest()->userId, "user-secret-id");
  EXPECT_EQ(harness.outcomes[0].second.manifest()->meetingType, "general");
  EXPECT_EQ(harness.outcomes[0].second.manifest()->context, std::nullopt);
  EXPECT_EQ(harness.outcomes[1].second, Result::duplicate(Block::alreadyQueued(fileName)));
  EXPECT_EQ(harness.outcomes[0].first, recording);
  EXPECT_EQ(harness.outcomes[1].first, recording);
  EXPECT_EQ(harness.metaReadsOnMainThread, 0);

  // Both outcomes are logged: case, file name, duration and whether metadata came, never the
  // metadata (participants' names) or the owner.
  const auto lines = sinkLines(log);
  // Nothing anywhere in the log carries the metadata or the owner.
  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains(QStringLiteral("Kim Minji"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("user-secret-id"))) << line.toStdString();
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "sink: 20240501-101500-AB12 -> queued (" + fileName + ", 90.0 s, meeting metadata: yes)");
  EXPECT_EQ(lines[1],
            "sink: 20240501-101500-AB12 -> duplicate alreadyQueued (" + fileName + ", 90.0 s, meeting metadata: yes)");
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("Kim Minji"), std::string::npos);
    EXPECT_EQ(line.find("c-7"), std::string::npos);
    EXPECT_EQ(line.find("user-secret-id"), std::string::npos);
  }
}

TEST(QueueingRecordingSink, AdmittedRecordingIsAlreadyAdmitted) {
  TemporaryDataHome home;
  UploadStore::markAdmitted("R1", "rec-42");
  SinkHarness harness;
  LogCapture log;
  harness.sink.deliver(recordingIn(home, "R1", 12.25));
  ASSERT_TRUE(harness.waitFor(1));
  EXPECT_EQ(harness.outcomes[0].second, Result::duplicate(Block::alreadyAdmitted("rec-42")));
  EXPECT_EQ(sinkLines(log), std::vector<std::string>{
                             "sink: R1 -> duplicate alreadyAdmitted as rec-42 (pending-R1.m4a, 12.2 s, meeting metadata: no)"});
}

TEST(QueueingRecordingSink, OutcomesKeepDeliveryOrderAndStoreNoOwnerWhenNoneIsKnown) {
  TemporaryDataHome home;
  SinkHarness harness;
  harness.owner.reset();
  FinishedRecording missing = recordingIn(home, "M2");
  std::filesystem::remove(missing.fileURL);
  const std::vector<FinishedRecording> deliveries = {recordingIn(home, "M1"), missing, recordingIn(home, "M3")};
  for (const auto& r : deliveries) harness.sink.deliver(r);
  ASSERT_TRUE(harness.waitFor(3));
  std::vector<std::string> order;
  for (const auto& [r, result] : harness.outcomes) order.push_back(r.id);
  EXPECT_EQ(order, (std::vector<std::string>{"M1", "M2", "M3"}));
  ASSERT_EQ(harness.outcomes[0].second.kind(), Result::Kind::queued);
  EXPECT_EQ(harness.outcomes[0].second.manifest()->userId, std::nullopt);
  EXPECT_EQ(harness.outcomes[1].second.kind(), Result::Kind::failed);
  EXPECT_EQ(UploadStore::pending().size(), 2u);
}

TEST(FinishedRecording, EqualityComparesAllSevenFields) {
  TemporaryDataHome home;
  const FinishedRecording base = recordingIn(home, "E");
  FinishedRecording other = base;
  EXPECT_EQ(other, base);
  other.recovered = true;
  EXPECT_NE(other, base);
  other = base;
  other.duration = std::nan("");
  EXPECT_NE(other, other);
  other = base;
  other.id = "E\u0301";
  FinishedRecording composed = base;
  composed.id = "\u00C9";
  EXPECT_EQ(other, composed);
}

}  // namespace
