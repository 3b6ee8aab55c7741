/*
 * Decides from the text of a URL alone whether it is https, or http to this machine.
 */
#include "API/BaseUrlRule.h"

#include <QHostAddress>

namespace welm::base_url_rule {

namespace {

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

bool carriesBearerToken(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool isUsableBase(const QUrl& url) {
  return carriesBearerToken(url) && !url.hasQuery() && !url.hasFragment();
}

}  // namespace welm::base_url_rule
