/*
 * Resolves settings at call time from the process environment, the bundled information dictionary
 * and built-in defaults. The web address lookups first pick one text with configured(), then hand
 * it to usableAddress(), which gives nothing for an address that breaks base_url_rule, so that the
 * caller returns its default. Picking comes before checking: an unusable environment text leads to
 * the default, not on to the information key. redirectToDevStorage() differs in reading the
 * environment alone and in splicing text, because rebuilding a presigned URL could alter its
 * signed part. The dictionary is parsed once and shared by later calls.
 */
#include "API/AppConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>

#include "API/BaseUrlRule.h"
#include "KVZCore/Meet/MeetExtensionId.h"
#include "BuildConfig.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcConfig, "co.quorvanelab.kvz.Config")

std::optional<QString> nonBlank(const QString& text) {
  QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

QJsonObject loadBundledInfo() {
  QFile file(QStringLiteral(":/welm/Info.json"));
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcConfig, "the built-in information dictionary is missing");
    return {};
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    qCWarning(lcConfig, "the built-in information dictionary is not a JSON object");
    return {};
  }
  return document.object();
}

// Environment first, then the information key.
std::optional<QString> configured(const QString& variable, const QString& infoKey, const QJsonObject& info) {
  // A variable holding only blanks comes back as none, so it does not hide the information key.
  if (auto value = AppConfig::environmentValue(variable)) return value;
  return AppConfig::infoPlistValue(infoKey, info);
}

enum class Use { base, page };

// A configured web address under the https-or-loopback rule; a base takes no query or fragment.
// The warning names the setting, never its value.
std::optional<QUrl> usableAddress(const std::optional<QString>& text, const char* setting, Use use) {
  if (!text) return std::nullopt;
  // StrictMode rejects malformed text instead of repairing it; the URL is then invalid and both
  // rules refuse it.
  const QUrl url(*text, QUrl::StrictMode);
  const bool usable =
      use == Use::base ? base_url_rule::isUsableBase(url) : base_url_rule::carriesBearerToken(url);
  if (usable) return url;
  qCWarning(lcConfig, "%s is not an https address (or http on loopback); using the fallback", setting);
  return std::nullopt;
}

QString hostForAuthority(const QUrl& url) {
  const QString host = url.host(QUrl::FullyEncoded);
  return host.contains(':') ? '[' + host + ']' : host;
}

}  // namespace

const QJsonObject& AppConfig::bundledInfo() {
  // The static is initialised on the first call, which the language makes thread-safe. An empty
  // result from a failed load is kept for the life of the process, so its warning appears once.
  static const QJsonObject info = loadBundledInfo();
  return info;
}

std::optional<QString> AppConfig::environmentValue(const QString& name) {
  return nonBlank(qEnvironmentVariable(qPrintable(name)));
}

std::optional<QString> AppConfig::infoPlistValue(const QString& key, const QJsonObject& info) {
  const QJsonValue value = info.value(key);
  if (!value.isString()) return std::nullopt;
  return nonBlank(value.toString());
}

QUrl AppConfig::apiBaseURL(const QJsonObject& info) {
  const auto text = configured("API_BASE_URL", "API_BASE_URL", info);
  if (auto url = usableAddress(text, "API_BASE_URL", Use::base)) return *url;
  return QUrl(QString::fromUtf8(build::kDefaultApiBaseUrl));
}

QString AppConfig::redirectToDevStorage(const QString& uploadURL) {
  const auto baseText = environmentValue("WELM_DEV_STORAGE_BASE");
  if (!baseText) return uploadURL;
  const auto base = usableAddress(baseText, "WELM_DEV_STORAGE_BASE", Use::base);
  if (!base) return uploadURL;
  if (!QUrl(uploadURL, QUrl::StrictMode).isValid()) return uploadURL;

  // scheme "://" authority rest: only the host and port inside the authority change, and the
  // userinfo before its last "@" stays.
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://([^/?#]*)"));
  const QRegularExpressionMatch match = shape.match(uploadURL);
  if (!match.hasMatch()) return uploadURL;
  const QString authority = match.captured(1);
  const qsizetype at = authority.lastIndexOf('@');

  // With a base of scheme http, host ::1 and port 9000, the authority u@files:443 turns into
  // u@[::1]:9000; QUrl::host() drops the brackets, so hostForAuthority() restores them. A base
  // without a port removes the old port too, and a path or userinfo in the base is not used.
  QString origin = base->scheme() + "://";
  if (at >= 0) origin += authority.left(at + 1);
  origin += hostForAuthority(*base);
  if (base->port() != -1) origin += ':' + QString::number(base->port());
  // The match ends before the first "/", "?" or "#", so everything from there on is copied
  // unparsed and keeps its escapes.
  const QString rewritten = origin + uploadURL.mid(match.capturedLength(0));
  if (!QUrl(rewritten, QUrl::StrictMode).isValid()) return uploadURL;
  return rewritten;
}

QUrl AppConfig::consoleURL(const QJsonObject& info) {
  const auto text = configured("CONSOLE_URL", "CONSOLE_URL", info);
  if (auto url = usableAddress(text, "CONSOLE_URL", Use::page)) return *url;
  return QUrl(QString::fromUtf8(build::kDefaultConsoleUrl));
}

QUrl AppConfig::meetExtensionInstallURL(const QJsonObject& info) {
  const auto text = configured("WELM_MEET_EXTENSION_URL", "MEET_EXTENSION_URL", info);
  // Only a missing setting gives the store page; one that is present but refused goes to the
  // download page below.
  if (!text) return QUrl(QStringLiteral("https://chromewebstore.google.com/detail/") + kStoreExtensionID);
  if (auto url = usableAddress(text, "WELM_MEET_EXTENSION_URL", Use::page)) return *url;
  return QUrl(QString::fromUtf8(build::kDefaultDownloadUrl));
}

QString AppConfig::meetExtensionID(const QJsonObject& info) {
  return configured("WELM_MEET_EXTENSION_ID", "MEET_EXTENSION_ID", info).value_or(kStoreExtensionID);
}

QStringList AppConfig::allowedExtensionIDs(const QJsonObject& info) {
  QStringList ids{kStoreExtensionID, kDevelopmentExtensionID};
  const QString configuredID = meetExtensionID(info);
  if (kvz::MeetExtensionId::isValid(configuredID.toStdString())) {
    ids << configuredID;
  } else {
    qCWarning(lcConfig, "the configured Meet extension id is not 32 letters a-p; leaving it out");
  }
  // With nothing configured, meetExtensionID() returns the store id again, so three entries shrink
  // to two here.
  ids.removeDuplicates();
  ids.sort(Qt::CaseSensitive);
  return ids;
}

}  // namespace welm
