/*
 * Reveals a missing and an existing file over a private bus on which the test starts no file
 * manager, with FolderRecorder noting each folder the revealer asks to open.
 */
#include <fstream>

#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Platform/DesktopLauncher.h"
#include "PrivateBus.h"
#include "ServiceGuard.h"
#include "Shell/FileRevealer.h"

namespace welm::test {
namespace {

class FolderRecorder final : public DesktopLauncher {
 public:
  std::vector<QString> folders;
  bool openFolder(const QString& folder) override {
    folders.push_back(folder);
    return true;
  }
};

TEST(DesktopFileRevealer, withoutAFileManagerOpensTheFilesFolderAndForAGoneFileNothing) {
  auto bus = PrivateBus::start();
  WELM_REQUIRE_SERVICE(bus != nullptr, "dbus-daemon could not start a private bus");
  QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), QStringLiteral("reveal"));
  ASSERT_TRUE(connection.isConnected());
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("recording.m4a"));
  std::ofstream(file.toStdString()) << "audio";
  FolderRecorder launcher;
  DesktopFileRevealer revealer(launcher, connection);

  // The missing file goes first and shares the real one's folder, so opening anything for it would
  // add a second entry to the list.
  revealer.reveal(folder.filePath(QStringLiteral("gone.m4a")));
  revealer.reveal(file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !launcher.folders.empty(); }, 10000));
  // Events run a little longer so that a late extra open is still caught.
  QTest::qWait(50);
  EXPECT_EQ(launcher.folders, std::vector<QString>{folder.path()});
  QDBusConnection::disconnectFromBus(QStringLiteral("reveal"));
}

}  // namespace
}  // namespace welm::test
