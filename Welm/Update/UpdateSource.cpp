/*
 * Picks the update feed, the version to compare and the public key from build constants, with an
 * environment variable able to replace the feed only.
 */
#include "Update/UpdateSource.h"

#include <string_view>

#include <QLoggingCategory>

#include "API/AppConfig.h"
#include "API/BaseUrlRule.h"
#include "BuildConfig.h"

namespace welm::update_source {

namespace {
Q_LOGGING_CATEGORY(lcUpdate, "co.quorvanelab.kvz.Update")
}  // namespace

std::string currentVersion() {
  // An empty build number makes the project version stand in for it.
  const std::string_view build = build::kBuildNumber;
  return std::string(build.empty() ? std::string_view(build::kVersion) : build);
}

std::optional<QUrl> feedURLOverride() {
  const std::optional<QString> text = AppConfig::environmentValue(QStringLiteral("WELM_UPDATE_FEED_URL"));
  if (!text) return std::nullopt;
  const QUrl url(*text, QUrl::StrictMode);
  // Tests only whether the text parses. The host and scheme rule is applied in applicationFeedURL,
  // so other callers must apply their own.
  if (!url.isValid()) return std::nullopt;
  return url;
}

QUrl applicationFeedURL(const std::optional<QUrl>& override) {
  if (override) {
    // A refused override falls through to the built-in feed, so it never stops updates.
    if (base_url_rule::carriesBearerToken(*override)) return *override;
    // The address itself stays out of the log.
    qCWarning(lcUpdate) << "WELM_UPDATE_FEED_URL is not an https or loopback address; using the built-in feed";
  }
  return QUrl(QString::fromUtf8(build::kUpdateFeedUrl));
}

QString builtInPublicKey() { return QString::fromUtf8(build::kUpdatePublicKey); }

}  // namespace welm::update_source
