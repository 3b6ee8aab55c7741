#pragma once
// Where the bearer token may travel: https, or plain http to this machine (tests and the stand-in
// backend). The configuration lookups and the API client share this one rule.
#include <QUrl>

namespace welm::base_url_rule {

// True for an absolute https URL with a host, or an http URL whose host is a loopback address.
bool carriesBearerToken(const QUrl& url);

// carriesBearerToken, and no query or fragment: usable as the base that endpoint paths follow.
bool isUsableBase(const QUrl& url);

}  // namespace welm::base_url_rule
