/*
 * Checks how configuration text becomes a usable value: an environment variable wins, then a key
 * of an information dictionary, then a built-in default. ScopedEnv sets the variable for a case,
 * and where a dictionary is consulted it can be passed in as a QJsonObject, so a case fixes both
 * sources itself. The larger tests are tables run through one loop, with one row per input.
 * Expected values are compared as text, so an address that comes back with changed escapes or a
 * lost slash fails as well.
 */
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "API/AppConfig.h"
#include "BuildConfig.h"
#include "ScopedEnv.h"

namespace {

using welm::AppConfig;
using welm::test::ScopedEnv;

// Taken from the build constant, so the tables hold for whichever default a build is given.
const QString kDefaultApi = QString::fromUtf8(welm::build::kDefaultApiBaseUrl);

TEST(AppConfig, InformationDictionaryIsCompiledIn) {
  // The ":/" prefix names a Qt resource, so the file is looked up inside the binary and no
  // installed file can satisfy the check.
  EXPECT_TRUE(QFile::exists(":/welm/Info.json"));
  EXPECT_FALSE(AppConfig::infoPlistValue("NO_SUCH_KEY").has_value());
}

TEST(AppConfig, ValuesAreTrimmedAndBlankCountsAsAbsent) {
  // Only the ends are trimmed: the tab, spaces and line break around the text go, the blanks
  // between its words stay.
  ScopedEnv env("WELM_TEST_VALUE", QByteArray(" \t value with inner blank\n"));
  EXPECT_EQ(AppConfig::environmentValue("WELM_TEST_VALUE"), QString("value with inner blank"));
  // A variable that is set but blank must look the same as an unset one, otherwise it would hide
  // the next source.
  env.set("WELM_TEST_VALUE", QByteArray(" \n\t "));
  EXPECT_FALSE(AppConfig::environmentValue("WELM_TEST_VALUE").has_value());
  env.set("WELM_TEST_VALUE", std::nullopt);
  EXPECT_FALSE(AppConfig::environmentValue("WELM_TEST_VALUE").has_value());

  // Only strings count as values. The number 30 is not turned into "30", and a null is treated
  // like a missing key.
  const QJsonObject info{{"TEXT", "  x \n"}, {"NUMBER", 30}, {"BLANK", "   "}, {"NULL", QJsonValue::Null}};
  EXPECT_EQ(AppConfig::infoPlistValue("TEXT", info), QString("x"));
  EXPECT_FALSE(AppConfig::infoPlistValue("NUMBER", info).has_value());
  EXPECT_FALSE(AppConfig::infoPlistValue("BLANK", info).has_value());
  EXPECT_FALSE(AppConfig::infoPlistValue("NULL", info).has_value());
}

TEST(AppConfig, ApiBaseUrlSourcesAndTheTransportRule) {
  struct Case {
    const char* name;
    // nullopt leaves the variable unset.
    std::optional<QByteArray> env;
    // Undefined keeps the key out of the dictionary altogether; anything else is inserted as it
    // is, even a number.
    QJsonValue info;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"nothing configured", std::nullopt, QJsonValue::Undefined, kDefaultApi},
      {"blank environment lets the information key win", QByteArray("   \n"), "https://info.example/api",
       "https://info.example/api"},
      {"environment wins over the information key", QByteArray("https://env.example"), "https://info.example",
       "https://env.example"},
      {"trailing line break dropped", QByteArray("https://env.example/v2/\n"), QJsonValue::Undefined,
       "https://env.example/v2/"},
      {"information value that is a number is ignored", std::nullopt, 42, kDefaultApi},
      {"loopback http by address", QByteArray("http://127.0.0.1:8080"), QJsonValue::Undefined,
       "http://127.0.0.1:8080"},
      {"loopback http by name, with a sub-path", QByteArray("http://localhost:9/sub/"), QJsonValue::Undefined,
       "http://localhost:9/sub/"},
      {"loopback http over IPv6", QByteArray("http://[::1]:5000"), QJsonValue::Undefined, "http://[::1]:5000"},
      {"plain http to another host", QByteArray("http://api.example.com"), QJsonValue::Undefined, kDefaultApi},
      {"not a URL", QByteArray("not a url"), QJsonValue::Undefined, kDefaultApi},
      {"relative path", QByteArray("/v1"), QJsonValue::Undefined, kDefaultApi},
      {"other scheme", QByteArray("ftp://api.example.com"), QJsonValue::Undefined, kDefaultApi},
      {"no host", QByteArray("https:///path"), QJsonValue::Undefined, kDefaultApi},
      {"query", QByteArray("https://api.example.com/?a=1"), QJsonValue::Undefined, kDefaultApi},
      {"fragment", QByteArray("https://api.example.com/#x"), QJsonValue::Undefined, kDefaultApi},
  };
  for (const Case& c : cases) {
    ScopedEnv env("API_BASE_URL", c.env);
    QJsonObject info;
    if (!c.info.isUndefined()) info.insert("API_BASE_URL", c.info);
    EXPECT_EQ(AppConfig::apiBaseURL(info).toString(), c.expected) << c.name;
  }
}

TEST(AppConfig, DevelopmentStorageRewriteKeepsPathAndQueryByteForByte) {
  // Percent-escapes that a URL round trip could normalise ("%7E", lower-case hex, "%2F") must stay.
  const QString signedUrl = QStringLiteral(
      "https://bucket.storage.example.com:8443/rec/a%2Fb%7e.m4a?X-Sig=ab%2B%3d%2F&X-Date=20240101T000000Z&x=%7E#frag");
  // The tail of signedUrl from the first slash after the port, fragment included. An expected
  // result is the origin of the base followed by this text.
  const QString rest = QStringLiteral(
      "/rec/a%2Fb%7e.m4a?X-Sig=ab%2B%3d%2F&X-Date=20240101T000000Z&x=%7E#frag");
  struct Case {
    const char* name;
    std::optional<QByteArray> base;
    QString upload;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"not configured", std::nullopt, signedUrl, signedUrl},
      {"loopback http with port", QByteArray("http://127.0.0.1:9000"), signedUrl, "http://127.0.0.1:9000" + rest},
      {"https base without port drops the upload port", QByteArray("https://storage.dev.example"), signedUrl,
       "https://storage.dev.example" + rest},
      {"a path on the base is not used", QByteArray("http://localhost:9000/ignored"), signedUrl,
       "http://localhost:9000" + rest},
      {"IPv6 loopback", QByteArray("http://[::1]:9000"), signedUrl, "http://[::1]:9000" + rest},
      {"userinfo of the upload URL stays", QByteArray("http://127.0.0.1:9000"), "https://u:p@s.example/k?q=1",
       "http://u:p@127.0.0.1:9000/k?q=1"},
      {"base is not a URL", QByteArray("::: not a url"), signedUrl, signedUrl},
      {"base is plain http to another host", QByteArray("http://storage.example.com:9000"), signedUrl, signedUrl},
      {"base with a query", QByteArray("http://127.0.0.1:9000/?x=1"), signedUrl, signedUrl},
      {"upload URL is not a URL", QByteArray("http://127.0.0.1:9000"), "not a url at all", "not a url at all"},
      {"upload URL without authority", QByteArray("http://127.0.0.1:9000"), "mailto:someone@example.com",
       "mailto:someone@example.com"},
  };
  for (const Case& c : cases) {
    ScopedEnv env("WELM_DEV_STORAGE_BASE", c.base);
    EXPECT_EQ(AppConfig::redirectToDevStorage(c.upload), c.expected) << c.name;
  }
}

TEST(AppConfig, WebPagesFallBackWhenTheConfiguredTextIsUnusable) {
  // One guard holds both variables, and each later set() replaces the value before it. Both are
  // unset first so that nothing exported in the developer's shell leaks into the default checks.
  ScopedEnv env;
  env.set("CONSOLE_URL", std::nullopt);
  env.set("WELM_MEET_EXTENSION_URL", std::nullopt);
  EXPECT_EQ(AppConfig::consoleURL(QJsonObject{}).toString(), QString::fromUtf8(welm::build::kDefaultConsoleUrl));
  EXPECT_EQ(AppConfig::meetExtensionInstallURL(QJsonObject{}).toString(),
            QString("https://chromewebstore.google.com/detail/") + AppConfig::kStoreExtensionID);
  // The dictionary key has no WELM_ prefix, unlike the variable. A query is allowed here, although
  // the API base address refuses one.
  EXPECT_EQ(AppConfig::meetExtensionInstallURL(QJsonObject{{"MEET_EXTENSION_URL", "https://welm.example/meet?hl=ko"}})
                .toString(),
            "https://welm.example/meet?hl=ko");

  env.set("CONSOLE_URL", QByteArray("https://console.dev.example/account"));
  EXPECT_EQ(AppConfig::consoleURL(QJsonObject{}).toString(), "https://console.dev.example/account");
  // This has a scheme, so it is not plain junk, but it is no web address and must give way to the
  // default page.
  env.set("CONSOLE_URL", QByteArray("javascript:alert(1)"));
  EXPECT_EQ(AppConfig::consoleURL(QJsonObject{}).toString(), QString::fromUtf8(welm::build::kDefaultConsoleUrl));

  // There are two different fallbacks: with nothing configured the store page is used, as checked
  // above, but a configured text that is unusable leads to the download page.
  env.set("WELM_MEET_EXTENSION_URL", QByteArray("not a url"));
  EXPECT_EQ(AppConfig::meetExtensionInstallURL(QJsonObject{}).toString(),
            QString::fromUtf8(welm::build::kDefaultDownloadUrl));
}

TEST(AppConfig, AllowedExtensionIdsAreUniqueSortedAndOnlyWellFormed) {
  const QString store = AppConfig::kStoreExtensionID;
  const QString dev = AppConfig::kDevelopmentExtensionID;
  struct Case {
    std::optional<QByteArray> env;
    QJsonObject info;
    QStringList expected;
  };
  // The development and store ids are in every result, and a configured id joins them at its
  // sorted place. Configuring the store id again still gives two entries. Upper-case letters are
  // refused, not lowered, and the last row is 32 characters long but ends in a slash, so a length
  // check alone would let it through.
  const std::vector<Case> cases = {
      {std::nullopt, {}, {dev, store}},
      {QByteArray(AppConfig::kStoreExtensionID), {}, {dev, store}},
      {QByteArray(" aaaabbbbccccddddeeeeffffgggghhhh\n"), {}, {"aaaabbbbccccddddeeeeffffgggghhhh", dev, store}},
      {QByteArray("  "), {{"MEET_EXTENSION_ID", "pppppppppppppppppppppppppppppppp"}},
       {dev, store, "pppppppppppppppppppppppppppppppp"}},
      // Anything but 32 letters a-p never reaches a host manifest or the origin check.
      {QByteArray("  "), {{"MEET_EXTENSION_ID", "zzz"}}, {dev, store}},
      {QByteArray("AAAABBBBCCCCDDDDEEEEFFFFGGGGHHHH"), {}, {dev, store}},
      {QByteArray("aaaabbbbccccddddeeeeffffgggghhh/"), {}, {dev, store}},
  };
  for (const Case& c : cases) {
    ScopedEnv env("WELM_MEET_EXTENSION_ID", c.env);
    EXPECT_EQ(AppConfig::allowedExtensionIDs(c.info), c.expected);
  }
}

}  // namespace
