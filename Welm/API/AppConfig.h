#pragma once
// Configuration lookups. Each value comes from the environment, then (for most values) from the
// information dictionary compiled in from Welm/Info.json, then from a built-in default. Texts
// are trimmed; a blank text counts as absent. Nothing is cached: every call reads afresh.
// All functions are synchronous and thread-safe.
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace welm {

class AppConfig {
 public:
  // The companion browser extension's two built-in ids (32 letters a-p each).
  static constexpr const char* kStoreExtensionID = "pbhcmodfangjkielpbhcmodfangjkiel";
  static constexpr const char* kDevelopmentExtensionID = "kcgpabmhelnfoidjkcgpabmhelnfoidj";

  // The information dictionary of this build (Info.json); an unreadable file gives an empty one.
  static const QJsonObject& bundledInfo();

  // The trimmed, non-empty value of an environment variable.
  static std::optional<QString> environmentValue(const QString& name);
  // The trimmed, non-empty string under `key`; a value that is not a string counts as absent.
  static std::optional<QString> infoPlistValue(const QString& key, const QJsonObject& info = bundledInfo());

  // "API_BASE_URL": an https URL, or http on loopback, with a host and no query or fragment; any
  // other configured text falls back to the built-in default with a warning. A path is kept.
  static QUrl apiBaseURL(const QJsonObject& info = bundledInfo());

  // The presigned upload URL with its scheme, host and port replaced by those of
  // "WELM_DEV_STORAGE_BASE" (environment only). The rest of the text, path and query included, is
  // kept byte for byte, since the query carries the storage signature. Unchanged when the base is
  // absent or unusable (same rule as the API base) or the upload URL cannot be split.
  static QString redirectToDevStorage(const QString& uploadURL);

  // "CONSOLE_URL": the account console site; a configured text that is no https URL (or http on
  // loopback) gives the built-in default.
  static QUrl consoleURL(const QJsonObject& info = bundledInfo());

  // "WELM_MEET_EXTENSION_URL", then "MEET_EXTENSION_URL", then the store page of the store id; a
  // configured text that is no https URL (or http on loopback) gives the product's download page.
  static QUrl meetExtensionInstallURL(const QJsonObject& info = bundledInfo());

  // "WELM_MEET_EXTENSION_ID", then "MEET_EXTENSION_ID", then the store id; not checked.
  static QString meetExtensionID(const QJsonObject& info = bundledInfo());

  // The configured id and the two built-in ids, without repeats, sorted ascending. A configured id
  // that is not 32 letters a-p is left out (and logged): it may reach a host manifest.
  static QStringList allowedExtensionIDs(const QJsonObject& info = bundledInfo());
};

}  // namespace welm
