#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "Menu/AppVersionString.h"

namespace {

TEST(AppVersionString, ShowsTheConfiguredVersionAndBuild) {
  EXPECT_EQ(welm::appVersionString("0.1.0", "42"), QStringLiteral("버전 0.1.0 (42)"));
  EXPECT_EQ(welm::appVersionString("0.1.0", ""), QStringLiteral("버전 0.1.0 (?)"));
  EXPECT_EQ(welm::appVersionString("", ""), QStringLiteral("버전 ? (?)"));
  const QString build = *welm::build::kBuildNumber ? QString::fromUtf8(welm::build::kBuildNumber) : QStringLiteral("?");
  EXPECT_EQ(welm::appVersionString(),
            QStringLiteral("버전 %1 (%2)").arg(QString::fromUtf8(welm::build::kVersion), build));
}

}  // namespace
