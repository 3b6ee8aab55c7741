/*
 * Checks the autostart file that starts the program at login, from writing it to judging whether
 * it is in force. AutostartEntry builds the text, and DesktopEntry reads it back in two layers:
 * the value's own escapes first, then the quoting and field codes of the Exec line. Writing has to
 * apply the same layers in the opposite order, which the round-trip tests check. The status is
 * worked out from a user entry and a system entry, with the user's taking precedence.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Shell/AutostartEntry.h"
#include "KVZCore/Shell/DesktopEntry.h"

using kvz::AutostartEntry;
using kvz::DesktopEntry;
using kvz::LoginItemStatus;
using Arguments = std::vector<std::string>;

namespace {

TEST(AutostartEntry, WritesTheUserEntryForAProgram) {
  EXPECT_EQ(AutostartEntry::contents("/usr/bin/welm"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=웰름(Welm)\n"
            "Exec=/usr/bin/welm\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Quoted for Exec where a reserved character needs it, then the value's own escape doubles
  // each backslash.
  const auto text = AutostartEntry::contents(R"(/tmp/a"b$c`d\e%f/welm)");
  ASSERT_TRUE(text);
  // The one backslash in the path ends up as four, doubled once by the quoting and again by the
  // value escape. The percent sign is doubled instead, so that %f is not taken for a field code.
  EXPECT_NE(text->find(R"(Exec="/tmp/a\\"b\\$c\\`d\\\\e%%f/welm")"), std::string::npos) << *text;
}

TEST(AutostartEntry, ReadsBackTheProgramItWrote) {
  // Each path stresses one layer: spaces and shell characters need quotes, percent signs need
  // doubling, and backslashes pass through both escapes. Names that start with a dash must still
  // come back as the program.
  const char* paths[] = {
      "/usr/bin/welm",
      "/opt/My Apps/welm",
      "/tmp/100%/welm",
      "/tmp/%u %f/welm",
      R"(/tmp/say "hi"/welm)",
      "/tmp/back`tick`/welm",
      "/tmp/$HOME/welm",
      R"(/tmp/back\slash\\/welm)",
      "/home/사용자/웰름",
      "/-welm",
      "/tmp/-v/--help",
      "/tmp/ leading and trailing /welm ",
      "/tmp/'single'/welm",
      "/tmp/~tilde/(paren)|pipe&amp;semi*star?q#hash<lt>gt/welm",
      "/opt/welm-1.0+b,c@d/welm",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const auto text = AutostartEntry::contents(path);
    ASSERT_TRUE(text);
    const auto entry = DesktopEntry::parse(*text);
    ASSERT_TRUE(entry);
    // Comparing with a one-element list also catches a path that was split at its spaces.
    EXPECT_EQ(entry->execArguments(), Arguments{path});
    EXPECT_EQ(entry->value("Name"), "웰름(Welm)");
    EXPECT_EQ(entry->boolean("X-GNOME-Autostart-enabled"), true);
    EXPECT_EQ(entry->boolean("Terminal"), false);
  }
}

TEST(AutostartEntry, RefusesPathsAnExecLineCannotCarry) {
  // The refused paths are empty or not absolute, contain control characters, are not valid UTF-8,
  // or contain an equals sign. The explicit length 10 keeps the NUL and the x behind it, which a
  // plain C string would cut off. The bytes c2 85 are well-formed UTF-8 but encode a control
  // character.
  for (const std::string& path : {std::string(), std::string("welm"), std::string("./welm"), std::string("~/bin/welm"),
                                 std::string("/tmp/line\nbreak"), std::string("/tmp/tab\there"),
                                 std::string("/tmp/nul\0x", 10), std::string("/tmp/del\x7f"),
                                 std::string("/tmp/c1\xc2\x85"), std::string("/tmp/bad\xff"),
                                 std::string("/tmp/overlong\xc0\xaf"), std::string("/tmp/cut\xed\x95"),
                                 std::string("/tmp/a=b/welm")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(AutostartEntry::contents(path), std::nullopt);
  }
}

TEST(AutostartEntry, TellsTheStatusFromTheUserAndSystemEntries) {
  const std::string user = *AutostartEntry::contents("/usr/bin/welm");
  const std::string system = *AutostartEntry::contents("/usr/bin/welm");
  const std::string hidden = AutostartEntry::disablingContents();
  const std::string disabled = "[Desktop Entry]\nType=Application\nExec=/usr/bin/welm\nX-GNOME-Autostart-enabled=false\n";
  const std::string elsewhere = *AutostartEntry::contents("/opt/gone/welm");
  const std::string byName = "[Desktop Entry]\nExec=welm --minimized %U\n";
  const std::string noExec = "[Desktop Entry]\nType=Application\nName=x\n";
  const std::string garbled = "not a desktop entry";
  // Answers whether a program can be run from a fixed list, so the result does not depend on the
  // machine. The bare name welm is there for the entry whose Exec has no path.
  const auto runs = [](const std::string& program) { return program == "/usr/bin/welm" || program == "welm"; };
  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::optional<std::string> system;
    LoginItemStatus expected;
  };
  // A user entry decides alone as soon as it exists, even when it is hidden, unreadable or names a
  // missing program; a good system entry does not rescue it. Hidden or disabled gives
  // notRegistered, while an entry with no program to run gives notFound.
  const Case cases[] = {
      {"no entries", std::nullopt, std::nullopt, LoginItemStatus::notRegistered},
      {"user entry", user, std::nullopt, LoginItemStatus::enabled},
      {"system entry only", std::nullopt, system, LoginItemStatus::enabled},
      {"user hidden over system", hidden, system, LoginItemStatus::notRegistered},
      {"user entry over a hidden system one", user, hidden, LoginItemStatus::enabled},
      {"autostart disabled", disabled, std::nullopt, LoginItemStatus::notRegistered},
      {"disabled system entry", std::nullopt, disabled, LoginItemStatus::notRegistered},
      {"missing program", elsewhere, std::nullopt, LoginItemStatus::notFound},
      {"missing program in the user entry wins over a good system one", elsewhere, system, LoginItemStatus::notFound},
      {"program found by name", byName, std::nullopt, LoginItemStatus::enabled},
      {"no Exec", noExec, std::nullopt, LoginItemStatus::notFound},
      {"unreadable user entry", garbled, system, LoginItemStatus::notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AutostartEntry::status(c.user, c.system, runs), c.expected);
  }
}

TEST(DesktopEntry, ReadsOnlyTheDesktopEntryGroup) {
  const auto entry = DesktopEntry::parse(
      "# comment\n"
      "\n"
      "[Desktop Entry]\r\n"
      "Type = Application\n"
      "Name[ko]=웰름\n"
      "Comment=\\sline one\\nline two\\ttab \\\\ \\q\n"
      "Hidden=True\n"
      "Exec=\"/usr/bin/welm\"\n"
      "[Desktop Action quit]\n"
      "Exec=/usr/bin/other\n"
      "Secret=1\n");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->value("Type"), "Application");
  EXPECT_EQ(entry->value("Name[ko]"), "웰름");
  // The value's escapes are decoded once: \s becomes the leading space that trimming would have
  // removed, and the unknown \q keeps its backslash.
  EXPECT_EQ(entry->value("Comment"), " line one\nline two\ttab \\ \\q");
  // Booleans are matched by case, so True is neither true nor false.
  EXPECT_EQ(entry->boolean("Hidden"), std::nullopt);
  EXPECT_EQ(entry->value("Secret"), std::nullopt);
  // The Exec of the later action group must not replace this one.
  EXPECT_EQ(entry->execArguments(), Arguments{"/usr/bin/welm"});

  // One bad line refuses the whole text: no group header or the wrong one, a line without an
  // equals sign, an unclosed header, an empty key, or bytes that are not UTF-8.
  for (const char* text : {"", "Exec=/usr/bin/welm\n", "[Other]\nExec=x\n", "[Desktop Entry]\njust words\n",
                           "[Desktop Entry\nExec=x\n", "[Desktop Entry]\n=value\n", "[Desktop Entry]\nName=\xff\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DesktopEntry::parse(text), std::nullopt);
  }
}

TEST(DesktopEntry, SplitsExecByTheQuotingRules) {
  struct Case {
    const char* exec;
    std::optional<Arguments> expected;
  };
  // A field code standing alone disappears, while one inside an argument leaves the rest, as in
  // --url=. Within quotes a backslash is dropped only before a quote, dollar, backtick or
  // backslash, so \n stays as two characters. An empty line gives an empty list, but an open quote
  // or an unknown or cut-off percent code gives no result.
  const Case cases[] = {
      {"welm", Arguments{"welm"}},
      {"  /usr/bin/welm   --x  ", Arguments{"/usr/bin/welm", "--x"}},
      {"welm %u", Arguments{"welm"}},
      {"welm %U --flag %F %i %c %k", Arguments{"welm", "--flag"}},
      {"welm --url=%u", Arguments{"welm", "--url="}},
      {"welm 100%%", Arguments{"welm", "100%"}},
      {R"("/a b/welm" "")", Arguments{"/a b/welm", ""}},
      {R"("a\"b\$c\`d\\e" x)", Arguments{R"(a"b$c`d\e)", "x"}},
      {R"("a\nb")", Arguments{R"(a\nb)"}},
      {R"(pre"quoted part"post)", Arguments{"prequoted partpost"}},
      {"", Arguments{}},
      {R"("open)", std::nullopt},
      {"welm %", std::nullopt},
      {"welm %1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(DesktopEntry::splitExec(c.exec), c.expected);
  }
}

TEST(DesktopEntry, EscapesValuesReversibly) {
  for (const std::string& value : {std::string("plain"), std::string(" leading"), std::string("a\\b\\\\c"),
                                  std::string("line\nbreak\ttab\rreturn"), std::string("끝\\")}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(DesktopEntry::unescapeValue(DesktopEntry::escapeValue(value)), value);
    // A raw line break would end the entry's line and turn the rest of the value into another
    // line.
    EXPECT_EQ(DesktopEntry::escapeValue(value).find('\n'), std::string::npos);
  }
}

}  // namespace
