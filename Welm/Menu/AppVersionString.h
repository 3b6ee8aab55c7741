#pragma once
// The version line of this build: the project version and the build number fixed at configure
// time (WELM_BUILD_NUMBER, empty unless the packager sets it).
#include <QString>

#include <string_view>

namespace welm {

// "버전 <version> (<build>)" for this build.
QString appVersionString();

// The same for given configured values; an empty value shows as "?".
QString appVersionString(std::string_view projectVersion, std::string_view buildNumber);

// "<version> (<build>)" for this build: the settings' row already says "버전".
QString appVersionNumber();

}  // namespace welm
