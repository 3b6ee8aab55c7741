/*
 * Writes settings through one instance and reads them through another on the same file, then
 * checks where the standard files live. Reads give an optional, so a missing key and a value of
 * another type both come back empty.
 */
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Platform/UserDefaults.h"

namespace {

TEST(UserDefaults, WritesAreVisibleToAFreshInstanceAndRemovable) {
  QTemporaryDir dir;
  // The `Welm` subfolder does not exist yet, so writing has to create it.
  const QString path = dir.filePath("Welm/Welm.conf");
  const welm::UserDefaults writer(path);
  EXPECT_FALSE(writer.string("kvz.signedInUserId").has_value());

  writer.setValue("kvz.signedInUserId", QString("user-1"));
  writer.setValue("kvz.mac.onboardingComplete", true);
  // Created while the writer is still alive, so the values must be visible without waiting for its
  // destruction.
  const welm::UserDefaults reader(path);
  EXPECT_EQ(reader.string("kvz.signedInUserId"), QString("user-1"));
  EXPECT_EQ(reader.boolean("kvz.mac.onboardingComplete"), true);

  writer.setValue("list", QStringList{"a", "b"});
  EXPECT_FALSE(reader.string("list").has_value());  // not a string

  writer.remove("kvz.signedInUserId");
  EXPECT_FALSE(reader.contains("kvz.signedInUserId"));
  EXPECT_FALSE(reader.string("kvz.signedInUserId").has_value());
}

TEST(UserDefaults, StandardSuiteLivesUnderTheConfigHome) {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  EXPECT_EQ(welm::UserDefaults::standard().filePath(), config + "/Welm/Welm.conf");
  EXPECT_NE(welm::UserDefaults::groupSuite().filePath(), welm::UserDefaults::standard().filePath());
}

}  // namespace
