/*
 * Holds the desktop entry and icons to one set of checks, whether ApplicationEntry::install or the
 * cmake install step put them there. Both routes end in expectEntryAndIcons, which reads the files
 * back from disk and then asks the validator. Each case works in a fresh temporary folder, and a
 * program path unfit for an Exec line must leave no entry behind.
 */
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ChildProcess.h"
#include "ServiceGuard.h"
#include "Shell/ApplicationEntry.h"

namespace welm::test {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives a null string, so the caller's isEmpty check covers a missing
// entry too.
QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// desktop-file-validate's verdict on the entry: empty when it passes (it prints nothing then).
std::optional<std::string> validatorComplaints(const QString& entry) {
  // nullopt means no verdict, because the tool is missing or did not start; an empty string means
  // it ran and passed.
  if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) return std::nullopt;
  auto run = ChildProcess::start({"desktop-file-validate", entry.toStdString()});
  if (!run) return std::nullopt;
  std::string said = run->readToEnd(30s);
  const auto status = run->wait(30s);
  // An empty optional also differs from 0, so a run without a status adds "(status -1)" and cannot
  // pass for a silent success.
  if (status != 0) said += "\n(status " + std::to_string(status.value_or(-1)) + ")";
  return said;
}

// The entry and every icon under `share`, as the desktop's menu and icon theme read them.
void expectEntryAndIcons(const QString& share, const QString& program) {
  const QString entry = share + QStringLiteral("/applications/co.quorvanelab.welm.desktop");
  const QString text = readText(entry);
  ASSERT_FALSE(text.isEmpty()) << entry.toStdString();
  for (const QString& line : {QStringLiteral("Type=Application"), QStringLiteral("Name=Welm"),
                              QStringLiteral("Icon=co.quorvanelab.welm"), QStringLiteral("Exec=") + program,
                              QStringLiteral("StartupWMClass=welm")}) {
    // The newlines on both sides demand a whole line: "Name=Welm Beta" would not satisfy
    // "Name=Welm".
    EXPECT_TRUE(text.contains(QStringLiteral("\n") + line + QStringLiteral("\n"))) << line.toStdString();
  }
  // No closing newline here, so further categories may follow.
  EXPECT_TRUE(text.contains(QStringLiteral("\nCategories=AudioVideo;"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("NoDisplay"))) << "the entry is in the menu";

  for (const int size : ApplicationEntry::iconSizes()) {
    SCOPED_TRACE(size);
    // %2 fills both places: a size of 48 reads from "48x48/apps".
    const QImage icon(QStringLiteral("%1/icons/hicolor/%2x%2/apps/co.quorvanelab.welm.png").arg(share).arg(size));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(size, size));
    EXPECT_GT(qAlpha(icon.pixel(size / 2, size / 2)), 200) << "the mark is drawn, not an empty square";
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "rounded corners stay clear";
  }
  QSvgRenderer svg(share + QStringLiteral("/icons/hicolor/scalable/apps/co.quorvanelab.welm.svg"));
  EXPECT_TRUE(svg.isValid());

  const auto complaints = validatorComplaints(entry);
  // Placed after the file checks so they run even without the tool, and before the dereference
  // below.
  WELM_REQUIRE_SERVICE(complaints.has_value(), "desktop-file-validate (desktop-file-utils) is not installed");
  EXPECT_EQ(*complaints, "") << "desktop-file-validate " << entry.toStdString();
}

TEST(ApplicationEntry, TheUsersEntryAndIconsAreWhatTheDesktopReads) {
  QTemporaryDir share;
  // The space in the path makes the Exec line need quotes, which the expected program text
  // includes.
  const QString program = QStringLiteral("/opt/welm build/bin/welm");
  ASSERT_TRUE(ApplicationEntry::install(program, share.path()));
  expectEntryAndIcons(share.path(), QStringLiteral("\"/opt/welm build/bin/welm\""));

  // Installing again over its own files changes nothing and succeeds.
  EXPECT_TRUE(ApplicationEntry::install(program, share.path()));
}

TEST(ApplicationEntry, AProgramPathThatCannotBeAnExecLineWritesNothing) {
  // A relative path, and one whose newline would break the Exec line in two.
  for (const QString& program : {QStringLiteral("bin/welm"), QStringLiteral("/opt/we\nlm")}) {
    QTemporaryDir share;
    EXPECT_FALSE(ApplicationEntry::install(program, share.path()));
    EXPECT_FALSE(QFile::exists(share.path() + QStringLiteral("/applications/co.quorvanelab.welm.desktop")));
  }
}

TEST(ApplicationEntry, TheInstallStepPutsTheEntryAndIconsUnderThePrefix) {
  QTemporaryDir prefix;
  auto install = ChildProcess::start({"cmake", "--install", WELM_BINARY_DIR, "--prefix", prefix.path().toStdString()});
  ASSERT_TRUE(install.has_value());
  const std::string said = install->readToEnd(120s);
  ASSERT_EQ(install->wait(120s), 0) << said;
  EXPECT_TRUE(QFile::exists(prefix.path() + QStringLiteral("/bin/welm")));
  // A plain temporary path needs no quotes on the Exec line.
  expectEntryAndIcons(prefix.path() + QStringLiteral("/share"), prefix.path() + QStringLiteral("/bin/welm"));
}

}  // namespace
}  // namespace welm::test
