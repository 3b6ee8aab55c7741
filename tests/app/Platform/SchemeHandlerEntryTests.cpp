/*
 * Checks the desktop entry that registers the program for kvz links: its exact text, its
 * installation as a file and its use as the default handler. contents builds the text or refuses
 * the path, install writes it to an applications directory, and makeDefault registers it, which
 * the last test confirms by asking xdg-mime.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/SchemeHandlerEntry.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"

using welm::SchemeHandlerEntry;

namespace {

TEST(SchemeHandlerEntry, QuotesTheProgramPathOnlyWhereTheExecLineNeedsIt) {
  struct Case {
    // Empty when the path cannot be written into an entry and contents has to refuse it.
    QString path;
    std::optional<QString> execLine;
  };
  const Case cases[] = {
      // Plain paths stay unquoted: xdg-open's generic method keeps quotes in the program's name.
      {"/usr/bin/welm", R"(Exec=/usr/bin/welm %u)"},
      {"/opt/welm-1.0_b+c,d@e/welm", R"(Exec=/opt/welm-1.0_b+c,d@e/welm %u)"},
      {"/tmp/100%/welm", R"(Exec=/tmp/100%%/welm %u)"},
      {"/home/user's/welm", R"(Exec="/home/user's/welm" %u)"},
      {"/tmp/~a(b)|c&d;e*f?g#h<i>/welm", R"(Exec="/tmp/~a(b)|c&d;e*f?g#h<i>/welm" %u)"},
      {"/tmp/a=b/welm", std::nullopt},
      {"/opt/My Apps/welm", R"(Exec="/opt/My Apps/welm" %u)"},
      {R"(/tmp/a"b$c`d\e%f/welm)", R"(Exec="/tmp/a\\"b\\$c\\`d\\\\e%%f/welm" %u)"},
      {"/home/사용자/welm", "Exec=/home/사용자/welm %u"},
      {"relative/welm", std::nullopt},
      {"/tmp/line\nbreak/welm", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto text = SchemeHandlerEntry::contents(c.path);
    ASSERT_EQ(text.has_value(), c.execLine.has_value()) << c.path.toStdString();
    if (!text) continue;
    const QStringList lines = QString::fromUtf8(*text).split('\n');
    EXPECT_TRUE(lines.contains(*c.execLine)) << text->toStdString();
    EXPECT_TRUE(lines.contains("MimeType=x-scheme-handler/kvz;"));
    EXPECT_TRUE(lines.contains("NoDisplay=true"));
    EXPECT_EQ(lines.first(), "[Desktop Entry]");
  }
}

TEST(SchemeHandlerEntry, WritesTheSameBytesAsBefore) {
  // The entry's exact text, so a change of its Exec quoting cannot go unnoticed.
  EXPECT_EQ(SchemeHandlerEntry::contents(R"(/opt/My Apps/a"b$c`d\e%f/웰름)"),
            QByteArray("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Welm\n"
                       "Name[ko]=\xEC\x9B\xB0\xEB\xA6\x84\n"
                       "Comment=Finishes signing in to Welm\n"
                       "Exec=\"/opt/My Apps/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/\xEC\x9B\xB0\xEB\xA6\x84\" %u\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n"
                       "MimeType=x-scheme-handler/kvz;\n"));
  EXPECT_EQ(SchemeHandlerEntry::execArgument("/usr/bin/welm"), "/usr/bin/welm");
  // DEL is a control character and is refused like the line break above.
  EXPECT_EQ(SchemeHandlerEntry::contents("/tmp/del\x7f/welm"), std::nullopt);
}

TEST(SchemeHandlerEntry, InstallsForTheUserAndReplacesAnOldEntry) {
  QTemporaryDir dir;
  // Neither directory exists yet, so install has to create both.
  const QString applications = dir.path() + "/data/applications";
  ASSERT_TRUE(SchemeHandlerEntry::install("/old/welm", applications));
  ASSERT_TRUE(SchemeHandlerEntry::install("/usr/bin/welm", applications));
  QFile entry(applications + "/" + SchemeHandlerEntry::kFileName);
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  EXPECT_EQ(entry.readAll(), *SchemeHandlerEntry::contents("/usr/bin/welm"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(entry.fileName()).constData(), &st), 0);
  // Other programs must be able to read the entry, so the mode is checked exactly.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Hidden files are counted too, so a leftover temporary file would show up.
  EXPECT_EQ(QDir(applications).entryList(QDir::Files | QDir::Hidden).size(), 1);
  EXPECT_FALSE(SchemeHandlerEntry::install("relative", applications));
}

TEST(SchemeHandlerEntry, BecomesTheDefaultForKvzLinks) {
  WELM_REQUIRE_SERVICE(!QStandardPaths::findExecutable("xdg-mime").isEmpty(), "xdg-mime (xdg-utils)");
  QTemporaryDir dir;
  welm::test::ScopedEnv env;
  // Both variables point into the temporary directory before makeDefault runs, which keeps the
  // user's own settings out of the test. The query inherits them and so reads the same place.
  env.set("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  env.set("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
  ASSERT_TRUE(SchemeHandlerEntry::install("/usr/bin/welm", dir.path() + "/data/applications"));
  ASSERT_TRUE(SchemeHandlerEntry::makeDefault());
  QProcess query;
  query.start("xdg-mime", {"query", "default", "x-scheme-handler/kvz"});
  ASSERT_TRUE(query.waitForFinished(30000));
  EXPECT_EQ(query.readAllStandardOutput().trimmed(), SchemeHandlerEntry::kFileName);
}

}  // namespace
