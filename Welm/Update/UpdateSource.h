#pragma once
// Where updates come from and what we compare them with.
#include <optional>
#include <string>

#include <QString>
#include <QUrl>

namespace welm::update_source {

// The version the feed's versions are compared with: the build number, else the project version.
std::string currentVersion();

// The configured feed override: WELM_UPDATE_FEED_URL, trimmed, when it parses as a URL at all
// (the developer test mode applies its own host rule to it). None when unset, blank or unparsable.
std::optional<QUrl> feedURLOverride();

// The application's feed: the override when it is an absolute https or loopback http URL, else
// the built-in feed (and a warning when an override was refused).
QUrl applicationFeedURL(const std::optional<QUrl>& override = feedURLOverride());

// The base64 Ed25519 key built into this program.
QString builtInPublicKey();

}  // namespace welm::update_source
