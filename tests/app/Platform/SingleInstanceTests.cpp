/*
 * Starts primaries in temporary folders and hands them arguments from a worker thread or a real
 * child process, then checks what arrives and what is refused. A primary answers on the test
 * thread's event loop, so a test that expects a delivery runs the sender elsewhere and pumps
 * events until it ends or a 30 second watchdog expires. Tests use a `welm` folder below their own
 * temporary one, so a lock or socket from one test cannot affect another. Becoming primary comes
 * before spying on the signal and before sending.
 */
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "Platform/SingleInstance.h"
#include "Platform/WorkerRun.h"

using welm::SingleInstance;
using Forward = SingleInstance::ForwardResult;

namespace {

// forward() blocks, and the primary answers on this thread's event loop: run it beside.
Forward forwardFromThread(const QString& directory, const QStringList& arguments) {
  // The lambda copies both arguments, so the worker keeps valid data even when this function gives
  // up and returns while the call is still running.
  QFuture<Forward> future = welm::runOnWorker([=] { return SingleInstance::forward(directory, arguments); });
  QElapsedTimer watchdog;
  watchdog.start();
  while (!future.isFinished() && watchdog.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // result() would block on an unfinished future, so a timeout is reported as a failure instead.
  return future.isFinished() ? future.result() : Forward::failed;
}

mode_t modeOf(const QString& path) {
  // Zeroed first, so a failed lstat yields mode 0 and the comparison with 0700 fails. lstat also
  // describes a link itself, not its target.
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}

TEST(SingleInstance, OnlyOneCopyIsPrimary) {
  QTemporaryDir root;
  const QString dir = root.path() + "/welm";
  SingleInstance first(dir);
  ASSERT_TRUE(first.becomePrimary());
  // The test never creates this folder, so its mode comes from the class.
  EXPECT_EQ(modeOf(dir), 0700u);
  // Both objects live in one process, so the lock must also exclude a second holder inside the
  // same process.
  SingleInstance second(dir);
  EXPECT_FALSE(second.becomePrimary());
  EXPECT_FALSE(second.isPrimary());
}

TEST(SingleInstance, LaterStartHandsOverItsArgumentsExactly) {
  QTemporaryDir root;
  const QString dir = root.path() + "/welm";
  SingleInstance primary(dir);
  ASSERT_TRUE(primary.becomePrimary());
  QSignalSpy received(&primary, &SingleInstance::argumentsReceived);
  // A percent escape that must stay encoded, an empty argument that must not be dropped, and
  // non-ASCII text with spaces that must stay one argument.
  const QStringList arguments{"kvz://cb?state=a%2Bb&token=T", "", "두 단어 with spaces"};
  EXPECT_EQ(forwardFromThread(dir, arguments), Forward::delivered);
  // The signal may already have fired while the forward pumped events. wait() alone would then
  // look for a second one and time out.
  ASSERT_TRUE(received.count() == 1 || received.wait(30000));
  EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);
}

TEST(SingleInstance, NoRunningCopyMeansNothingToHandTo) {
  QTemporaryDir root;
  const QString dir = root.path() + "/welm";
  EXPECT_EQ(SingleInstance::forward(dir, {"kvz://cb"}), Forward::noRunningCopy);
  {
    // The inner scope destroys the primary before the next forward, which must then find no
    // holder.
    SingleInstance gone(dir);
    ASSERT_TRUE(gone.becomePrimary());
  }
  // The lock file stays behind, but nobody holds it.
  EXPECT_EQ(SingleInstance::forward(dir, {"kvz://cb"}), Forward::noRunningCopy);
}

TEST(SingleInstance, StartsOverAStaleSocketAndTightensTheFolder) {
  QTemporaryDir root;
  const QString dir = root.path() + "/welm";
  ASSERT_TRUE(QDir().mkpath(dir));
  ::chmod(QFile::encodeName(dir).constData(), 0755);
  // A plain file takes the socket's place. The delivery at the end shows that a listening socket
  // replaced it.
  QFile stale(dir + "/instance.sock");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance primary(dir);
  ASSERT_TRUE(primary.becomePrimary());
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(forwardFromThread(dir, {"x"}), Forward::delivered);
}

TEST(SingleInstance, RefusesAFolderThatIsASymlink) {
  QTemporaryDir root;
  // The target is a real folder, so the link alone is the reason to refuse.
  ASSERT_TRUE(QDir().mkpath(root.path() + "/elsewhere"));
  const QString dir = root.path() + "/welm";
  ASSERT_TRUE(QFile::link(root.path() + "/elsewhere", dir));
  SingleInstance primary(dir);
  EXPECT_FALSE(primary.becomePrimary());
}

TEST(SingleInstance, SurvivesMalformedAndOversizedMessages) {
  QTemporaryDir root;
  const QString dir = root.path() + "/welm";
  SingleInstance primary(dir);
  ASSERT_TRUE(primary.becomePrimary());
  QSignalSpy received(&primary, &SingleInstance::argumentsReceived);
  const QByteArray garbage[] = {
      QByteArray("HELLO there, not our protocol"),
      QByteArray("WELM\xff\xff\xff\xff", 8),  // claims 4 GiB
  };
  for (const QByteArray& bytes : garbage) {
    QLocalSocket socket;
    socket.connectToServer(dir + "/instance.sock");
    ASSERT_TRUE(socket.waitForConnected(30000));
    socket.write(bytes);
    // The primary (served by this thread's event loop) hangs up without a receipt.
    QElapsedTimer watchdog;
    watchdog.start();
    // The time limit turns a connection that stays open into a failed check below instead of an
    // endless loop.
    while (socket.state() != QLocalSocket::UnconnectedState && watchdog.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(socket.readAll(), QByteArray());
  }
  EXPECT_EQ(received.count(), 0);
  // A normal message after the two bad ones shows that hanging up on a client does not stop the
  // listening.
  EXPECT_EQ(forwardFromThread(dir, {"still", "works"}), Forward::delivered);
}

TEST(SingleInstance, SecondWelmWithACallbackForwardsItAndExitsZero) {
  QTemporaryDir runtime;
  ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
  welm::test::LogCapture log;
  // The child gets this runtime folder through XDG_RUNTIME_DIR, so the primary has to sit in its
  // `welm` subfolder to be found.
  SingleInstance primary(runtime.path() + "/welm");
  ASSERT_TRUE(primary.becomePrimary());
  QSignalSpy received(&primary, &SingleInstance::argumentsReceived);

  // Through sh only to fold the child's stderr into the captured output.
  auto second = welm::test::ChildProcess::start(
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", WELM_BINARY_DIR "/Welm/welm", "kvz://cb?state=S&token=TOKEN123"},
      {{"XDG_RUNTIME_DIR", runtime.path().toStdString()}});
  ASSERT_TRUE(second);
  std::optional<int> status;
  QElapsedTimer watchdog;
  watchdog.start();
  // A zero wait only polls. A blocking one would stop the event loop that has to answer the child,
  // and on a timeout `status` stays empty, which differs from 0.
  while (!(status = second->wait(std::chrono::milliseconds(0))) && watchdog.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(status, 0);
  std::string output;
  while (const auto line = second->readLine(std::chrono::milliseconds(100))) output += *line + "\n";
  // The token has to reach the signal whole, yet appear neither in the child's output nor in this
  // process's log.
  EXPECT_EQ(output.find("TOKEN123"), std::string::npos) << output;
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"kvz://cb?state=S&token=TOKEN123"});
  EXPECT_FALSE(log.contains("TOKEN123"));
}

}  // namespace
