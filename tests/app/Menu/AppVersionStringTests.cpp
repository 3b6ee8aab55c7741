/*
 * Checks the version line of the menu twice: with given values, where an empty part shows as "?",
 * and with the values built into the program.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "BuildConfig.h"
#include "Menu/AppVersionString.h"

namespace {

TEST(AppVersionString, ShowsTheConfiguredVersionAndBuild) {
  EXPECT_EQ(welm::appVersionString("0.1.0", "42"), QStringLiteral("버전 0.1.0 (42)"));
  EXPECT_EQ(welm::appVersionString("0.1.0", ""), QStringLiteral("버전 0.1.0 (?)"));
  EXPECT_EQ(welm::appVersionString("", ""), QStringLiteral("버전 ? (?)"));
}

TEST(AppVersionString, TheBuiltProgramShowsANumberedBuild) {
  const QString shown = welm::appVersionString();
  const QRegularExpression form(QStringLiteral("^버전 (\\d+\\.\\d+\\.\\d+) \\((\\d+)\\)$"));
  const QRegularExpressionMatch match = form.match(shown);
  ASSERT_TRUE(match.hasMatch()) << shown.toStdString();
  EXPECT_EQ(match.captured(1), QString::fromUtf8(welm::build::kVersion));
  // An empty build number is not compared here, but the pattern above already demands digits, so a
  // "?" fails the test before this point.
  if (*welm::build::kBuildNumber) {
    EXPECT_EQ(match.captured(2), QString::fromUtf8(welm::build::kBuildNumber));
  }
}

}  // namespace
