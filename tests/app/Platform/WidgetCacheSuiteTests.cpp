/*
 * Saves widget snapshots to a settings file and loads them back, also from files with foreign or
 * damaged contents. A snapshot travels as JSON inside a byte array under the key `widget_cache`,
 * and a value of any other type tried here loads as nothing. The fixture gives each test its own
 * folder, and its helpers bypass the store to write or read the raw file.
 */
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/UserDefaultsStore.h"
#include "KVZCore/Storage/WidgetCache.h"

using kvz::WidgetCache;
using welm::UserDefaults;
using welm::UserDefaultsStore;

namespace {

// Both numbers end in .5, which a double holds exactly, so comparing with == after the trip
// through JSON is reliable.
const WidgetCache kSnapshot{true, 42.5, "active", "", std::nullopt, 1765000000.5};

class WidgetCacheSuite : public ::testing::Test {
 protected:
  QString suiteFile() const { return dir_.filePath("group.co.quorvanelab.kvz.conf"); }

  // A failed ASSERT leaves only this helper, not the calling test, and it compiles only because
  // the function returns void.
  void writeSuiteFile(const QByteArray& contents) const {
    QFile file(suiteFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
  }

  // A file that cannot be opened reads as empty, so a check for contents then fails normally.
  QByteArray readSuiteFile() const {
    QFile file(suiteFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
};

TEST_F(WidgetCacheSuite, RoundTripsThroughTheSuiteFile) {
  UserDefaultsStore writer{UserDefaults(suiteFile())};
  kSnapshot.save(&writer);
  // Read while the writer still exists, so save() itself must have brought the data to disk.
  EXPECT_TRUE(readSuiteFile().contains("widget_cache"));

  // A fresh store reads what the other one wrote, as the widget would.
  const UserDefaultsStore reader{UserDefaults(suiteFile())};
  EXPECT_EQ(WidgetCache::load(&reader), kSnapshot);
  const QVariant stored = QSettings(suiteFile(), QSettings::IniFormat).value("widget_cache");
  EXPECT_EQ(stored.typeId(), QMetaType::QByteArray);
  // Parsing both sides makes spacing irrelevant. The snapshot's empty optional has no key in the
  // expected JSON.
  EXPECT_EQ(kvz::json::parse(stored.toByteArray().toStdString()),
            kvz::json::parse(R"({"loggedIn":true,"remainingMinutes":42.5,"subscriptionStatus":"active",
                                 "processingStage":"","updatedAt":1765000000.5})"));
}

TEST_F(WidgetCacheSuite, ValuesOfAnotherTypeLoadAsNothing) {
  // Only the byte array holding JSON loads; the same JSON as text does not. That first row also
  // shows that two keys are enough. The last row passes its length because its data begins with a
  // zero byte, where a plain conversion would stop.
  struct Case {
    const char* why;
    QByteArray file;
    bool loads;
  };
  // Settings files as another writer might leave them; QSettings quotes a value with a comma.
  const Case cases[] = {
      {"byte string", R"ini([General]
widget_cache="@ByteArray({\"loggedIn\":true,\"updatedAt\":1})")ini", true},
      {"text holding the same JSON", R"ini([General]
widget_cache="{\"loggedIn\":true,\"updatedAt\":1}")ini", false},
      {"plain text", "[General]\nwidget_cache=hello\n", false},
      {"list", "[General]\nwidget_cache=a, b\n", false},
      {"number", "[General]\nwidget_cache=12\n", false},
      {"byte string that is no JSON", "[General]\nwidget_cache=@ByteArray(hello)\n", false},
      {"other key only", R"ini([General]
widget_cache_old="@ByteArray({\"loggedIn\":true,\"updatedAt\":1})")ini", false},
      {"not an INI file", QByteArray("\x00\xff\xfe garbage", 12), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    writeSuiteFile(c.file);
    const UserDefaultsStore store{UserDefaults(suiteFile())};
    EXPECT_EQ(WidgetCache::load(&store).has_value(), c.loads);
  }
}

TEST_F(WidgetCacheSuite, ASaveReplacesAForeignValueAndKeepsOtherKeys) {
  // `hello` is a value that does not load, so save() must overwrite it without first being able to
  // read it, and must leave `theme` alone.
  writeSuiteFile("[General]\nwidget_cache=hello\ntheme=dark\n");
  UserDefaultsStore store{UserDefaults(suiteFile())};
  kSnapshot.save(&store);
  EXPECT_EQ(WidgetCache::load(&store), kSnapshot);
  EXPECT_EQ(QSettings(suiteFile(), QSettings::IniFormat).value("theme").toString(), "dark");
}

TEST_F(WidgetCacheSuite, SharedDefaultsIsTheGroupSuiteUnderTheConfigHome) {
  // qgetenv returns an empty array for both an unset and an empty variable, so this flag decides
  // between restoring and unsetting at the end.
  const bool hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  // Must be set before sharedDefaults(), whose file path follows from it; otherwise the test would
  // write to the user's real settings.
  qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  const auto shared = UserDefaultsStore::sharedDefaults();
  ASSERT_NE(shared, nullptr);
  const QFileInfo file(shared->suite().filePath());
  // The size is passed because a string view need not end in a zero byte.
  EXPECT_EQ(file.fileName(), QString::fromUtf8(WidgetCache::suiteName.data(), WidgetCache::suiteName.size()) + ".conf");
  EXPECT_TRUE(file.absoluteFilePath().startsWith(dir_.path() + "/"));
  kSnapshot.save(shared.get());
  // A second call fetches the store anew, so the snapshot is found through the shared location and
  // not through the first pointer.
  EXPECT_EQ(WidgetCache::load(UserDefaultsStore::sharedDefaults().get()), kSnapshot);
  if (hadConfigHome) {
    qputenv("XDG_CONFIG_HOME", previous);
  } else {
    qunsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
