/*
 * Checks how a single optional meeting job changes as events reach it. The first test runs one
 * event against one start job per table row, the second sends a chain of events through one
 * machine so that each result becomes the next start, and the third pins the value equality that
 * the other two rely on. The machine's only state read here is its public job, where an empty
 * optional means that there is no job. Events that don't fit the current job are expected to leave
 * it as it was.
 */
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "KVZCore/Menu/MeetingJobMachine.h"

#include "Menu/MenuTestPrinting.h"

using kvz::MeetingJob;
using kvz::MeetingJobEvent;
using kvz::MeetingJobMachine;

namespace {

using Job = std::optional<MeetingJob>;
using Event = MeetingJobEvent;

TEST(MeetingJobMachine, AppliesEachEventByTheCurrentJob) {
  const Job none;
  const Job queued = MeetingJob::queued(1);
  const Job uploading = MeetingJob::uploading();
  // A fraction other than 0 or 1, so the rows that clamp progress show a real change from the
  // start value.
  const Job halfway = MeetingJob::uploading(0.5);
  // Also the expected result of the row "stage while uploading", which must end in exactly this
  // recording id and stage.
  const Job processing = MeetingJob::processing("r1", "transcribing");
  const Job ready = MeetingJob::ready("n1", "주간 회의");
  // Retryable on purpose: the row where a stage arrives after a failure then shows that both the
  // reason and the flag survive.
  const Job failed = MeetingJob::failed("서버 오류", true);
  struct Case {
    const char* name;
    Job start;
    Event event;
    Job expected;
  };
  // Progress counts only while uploading and is held within 0 to 1: NaN and -0.2 become 0.0, 1.7
  // and infinity become 1.0. A stage moves no job, a queued one or an uploading one to processing,
  // but once processing it must carry the same recording id: "r2" leaves an "r1" job alone.
  // Enqueueing replaces the failure tag as well as the count, so queued(1, "auth") followed by
  // enqueued(3) has no tag. An acknowledgement removes only finished jobs, while a recording start
  // and a sign-out also remove unfinished ones.
  const Case cases[] = {
      {"enqueued from nothing", none, Event::enqueued(2), MeetingJob::queued(2)},
      {"enqueued drops a failure tag", MeetingJob::queued(1, "auth"), Event::enqueued(3), MeetingJob::queued(3)},
      {"enqueued over a ready note", ready, Event::enqueued(1), MeetingJob::queued(1)},
      {"upload starts from queued", queued, Event::uploadStarted(), uploading},
      {"upload start replaces a ready job", ready, Event::uploadStarted(), uploading},
      {"progress while uploading", uploading, Event::uploadProgress(0.4), MeetingJob::uploading(0.4)},
      {"progress while queued is ignored", queued, Event::uploadProgress(0.4), queued},
      {"progress while processing is ignored", processing, Event::uploadProgress(0.4), processing},
      {"progress with no job is ignored", none, Event::uploadProgress(0.4), none},
      {"NaN progress reads 0", halfway, Event::uploadProgress(std::nan("")), MeetingJob::uploading(0.0)},
      {"negative progress reads 0", halfway, Event::uploadProgress(-0.2), MeetingJob::uploading(0.0)},
      {"progress above 1 reads 1", halfway, Event::uploadProgress(1.7), MeetingJob::uploading(1.0)},
      {"infinite progress reads 1", halfway, Event::uploadProgress(INFINITY), MeetingJob::uploading(1.0)},
      {"failed upload queues with its tag", uploading, Event::uploadFailed("quota_exceeded", 2, false),
       MeetingJob::queued(2, "quota_exceeded")},
      {"failed upload without a tag", none, Event::uploadFailed(std::nullopt, 1, true), MeetingJob::queued(1)},
      {"admitted", halfway, Event::admitted("r1"), MeetingJob::processing("r1")},
      {"admitted over a ready note", ready, Event::admitted("r2"), MeetingJob::processing("r2")},
      {"stage with no job", none, Event::stage("r1", "summarizing"), MeetingJob::processing("r1", "summarizing")},
      {"stage while queued", queued, Event::stage("r1", std::nullopt), MeetingJob::processing("r1")},
      {"stage while uploading", halfway, Event::stage("r1", "transcribing"), processing},
      {"stage of the same recording", processing, Event::stage("r1", "summarizing"),
       MeetingJob::processing("r1", "summarizing")},
      {"stage of another recording is ignored", processing, Event::stage("r2", "summarizing"), processing},
      {"stage after the note is ready is ignored", ready, Event::stage("r1", "summarizing"), ready},
      {"stage after a failure is ignored", failed, Event::stage("r1", "summarizing"), failed},
      {"note ready", processing, Event::noteReady("n1", "주간 회의"), ready},
      {"note ready with no job", none, Event::noteReady("n1", "주간 회의"), ready},
      {"note failed without reason", processing, Event::noteFailed(std::nullopt), MeetingJob::failed(std::nullopt, false)},
      {"note failed is never retryable", queued, Event::noteFailed("x"), MeetingJob::failed("x", false)},
      {"give-up while processing", processing, Event::watchGaveUp(), none},
      {"give-up while ready is ignored", ready, Event::watchGaveUp(), ready},
      {"give-up while uploading is ignored", uploading, Event::watchGaveUp(), uploading},
      {"acknowledged while processing is ignored", processing, Event::acknowledged(), processing},
      {"acknowledged while queued is ignored", queued, Event::acknowledged(), queued},
      {"acknowledged clears a failure", failed, Event::acknowledged(), none},
      {"acknowledged clears a ready note", ready, Event::acknowledged(), none},
      {"acknowledged with no job", none, Event::acknowledged(), none},
      {"recording start clears a ready note", ready, Event::recordingStarted(), none},
      {"recording start clears an upload", halfway, Event::recordingStarted(), none},
      {"sign-out clears a ready note", ready, Event::cleared(), none},
      {"sign-out clears processing", processing, Event::cleared(), none},
      {"sign-out with no job", none, Event::cleared(), none},
  };
  for (const Case& c : cases) {
    // The rows share one assertion, so the row's name is what tells a failure apart.
    SCOPED_TRACE(c.name);
    // A new machine for each row keeps one row's result from becoming the next row's start.
    MeetingJobMachine machine(c.start);
    machine.handle(c.event);
    // Two empty optionals are equal and an empty one never equals a job, so this covers both
    // "cleared" and "changed to".
    EXPECT_EQ(machine.job, c.expected);
  }
}

TEST(MeetingJobMachine, FollowsOneRecordingToItsNote) {
  MeetingJobMachine machine;
  EXPECT_EQ(machine, MeetingJobMachine());
  // The upload fails once after 0.3 and starts again, so the path goes through the queue twice
  // before the recording is admitted. The order matters: progress is dropped unless an upload
  // start came before it.
  for (const Event& event : {Event::recordingStarted(), Event::enqueued(1), Event::uploadStarted(),
                             Event::uploadProgress(0.3), Event::uploadFailed("network", 1, true), Event::uploadStarted(),
                             Event::uploadProgress(1.0), Event::admitted("r1"), Event::stage("r1", "transcribing"),
                             Event::noteReady("n1", "회의")}) {
    machine.handle(event);
  }
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(machine.job);
  // The ready details are read before the acknowledgement below, which empties the job.
  const auto* ready = machine.job->as<MeetingJob::Ready>();
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->noteId, "n1");
  EXPECT_TRUE(machine.job->isFinished());
  machine.handle(Event::acknowledged());
  EXPECT_EQ(machine.job, std::nullopt);
}

TEST(MeetingJobMachine, ComparesJobsByValue) {
  // NaN is unequal to itself, so a job that stored it would not even equal its own copy. That is
  // why the machine has to turn NaN progress into 0.
  EXPECT_NE(MeetingJob::uploading(std::nan("")), MeetingJob::uploading(std::nan("")));
  // No fraction yet and a fraction of zero are two different states.
  EXPECT_NE(MeetingJob::uploading(), MeetingJob::uploading(0.0));
  EXPECT_NE(MeetingJob::queued(1), MeetingJob::queued(1, "auth"));
  EXPECT_EQ(MeetingJob::failed("a", true), MeetingJob(MeetingJob::Failed{"a", true}));
  EXPECT_FALSE(MeetingJob::processing("r1").isFinished());
  EXPECT_TRUE(MeetingJob::failed(std::nullopt, false).isFinished());
  EXPECT_NE(Event::stage("r1", "a"), Event::stage("r2", "a"));
}

}  // namespace
