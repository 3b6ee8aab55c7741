// Every text a user can see or read says what is true on Linux: every shot of the render mode in
// both appearances, and every string literal of the core's text tables and the application, log
// lines included (they land in the user's journal); include paths aside.
#include <QFile>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Design/WelmAppearance.h"
#include "Render/RenderShotProviders.h"
#include "VisibleTexts.h"

namespace welm::test {
namespace {

namespace fs = std::filesystem;

// `line` counts from 1 and, for a literal that spans several lines, is the one it opens on. `text`
// keeps the source spelling without the outer quotes, so an escape still has its backslash.
struct Literal {
  int line = 0;
  std::string text;
};

// The string literals of a C++ source, plain and raw, with the line each starts on; comments and
// character literals are skipped.
std::vector<Literal> literalsOf(const std::string& source) {
  std::vector<Literal> found;
  int line = 1;
  std::size_t i = 0;
  // Moves `i` forward and counts the newlines it passes, so each branch has to move through here
  // for the line numbers to stay right. A target past the end, such as npos for a last line
  // comment without a newline, stops at the end of the source.
  const auto advance = [&](std::size_t to) {
    for (; i < to && i < source.size(); ++i) line += source[i] == '\n';
  };
  while (i < source.size()) {
    const char c = source[i];
    if (source.compare(i, 2, "//") == 0) {
      advance(source.find('\n', i));
    } else if (source.compare(i, 2, "/*") == 0) {
      advance(source.find("*/", i) + 2);
    } else if (c == '\'') {
      // Character literals need their own branch because '"' holds a quote that would otherwise
      // open a string. A backslash steps over two characters, so an escaped quote does not end the
      // literal.
      std::size_t end = i + 1;
      while (end < source.size() && source[end] != '\'') end += source[end] == '\\' ? 2 : 1;
      advance(end + 1);
    } else if (source.compare(i, 2, "R\"") == 0) {
      const std::size_t open = source.find('(', i);
      // A raw string ends at its own delimiter, not at the next quote. For R"json(...)json" the
      // text between the quote and the parenthesis is json, so the search is for )json" and quotes
      // in the body are plain text.
      const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = source.find(close, open);
      // Recorded before the move past the literal, because that move raises `line` for newlines
      // inside the body.
      found.push_back({line, source.substr(open + 1, end - open - 1)});
      advance(end + close.size());
    } else if (c == '"') {
      std::size_t end = i + 1;
      while (end < source.size() && source[end] != '"') end += source[end] == '\\' ? 2 : 1;
      found.push_back({line, source.substr(i + 1, end - i - 1)});
      advance(end + 1);
    } else {
      advance(i + 1);
    }
  }
  return found;
}

// `number` is 1-based like Literal::line, hence the index minus one; the range is tested first so
// the index is valid.
bool isIncludeLine(const std::vector<std::string>& lines, int number) {
  return number >= 1 && number <= static_cast<int>(lines.size()) &&
         lines[number - 1].find("#include") != std::string::npos;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // The piece after the last newline is kept even when empty, so there is one more line than there
  // are newlines, which matches the numbering in literalsOf.
  lines.push_back(text.substr(start));
  return lines;
}

struct Finding {
  int line = 0;
  std::string text;
  QStringList untrue;
};

// The literals of a source that name the other system, with the words they use.
std::vector<Finding> untrueLiteralsOf(const std::string& source, int* scanned = nullptr) {
  const std::vector<std::string> lines = splitLines(source);
  std::vector<Finding> findings;
  for (const Literal& literal : literalsOf(source)) {
    // Counted before the include test, so the total covers include paths too.
    if (scanned) ++*scanned;
    if (isIncludeLine(lines, literal.line)) continue;
    const QStringList untrue = untrueWordsIn(QString::fromStdString(literal.text));
    if (!untrue.isEmpty()) findings.push_back({literal.line, literal.text, untrue});
  }
  return findings;
}

// The quotes planted in the two comments and in the character literal must yield nothing, which
// leaves three literals; a string wrongly opened at one of them would shift those after it.
TEST(VisibleWords, TheLiteralScannerFindsEveryKindOfString) {
  const std::string source =
      "// \"맥\" in a comment\n"
      "const char* a = \"one\"; /* \"Mac\" */ char q = '\"';\n"
      "auto b = R\"json({\"t\": \"two\"})json\";\n"
      "auto c = \"th\\\"ree\";\n";
  const auto found = literalsOf(source);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].text, "one");
  EXPECT_EQ(found[0].line, 2);
  EXPECT_EQ(found[1].text, "{\"t\": \"two\"}");
  EXPECT_EQ(found[2].text, "th\\\"ree");
  EXPECT_EQ(found[2].line, 4);
  EXPECT_EQ(untrueWordsIn(QStringLiteral("문맥상 맥락을 보고")), QStringList());
  // The one-syllable word counts when a particle follows it, as here, but not as a part of longer
  // words, as in the line above.
  EXPECT_EQ(untrueWordsIn(QStringLiteral("이 맥에서 Finder")), (QStringList{"맥", "Finder"}));
}

TEST(VisibleWords, LogLinesAndLinksAreReadTooIncludePathsAreNot) {
  const std::string planted =
      "#include \"Mac/Finder.h\"\n"
      "  qCInfo(lcCleanup, \"live cleanup seq %ld cleaned on this Mac\", seq);\n"
      "  qCWarning(lcUpdate,\n"
      "            \"menu bar: %s\", \"메뉴바\");\n"
      "  return \"x-apple.systempreferences:com.apple.Notifications-Settings.extension\";\n";
  const std::vector<Finding> findings = untrueLiteralsOf(planted);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].line, 2);
  EXPECT_EQ(findings[0].untrue, QStringList{"Mac"});
  EXPECT_EQ(findings[1].line, 4);
  EXPECT_EQ(findings[1].untrue, QStringList{"메뉴바"});
  EXPECT_EQ(findings[2].untrue, QStringList{"x-apple"});
  EXPECT_TRUE(untrueLiteralsOf("  qCInfo(lcCleanup, \"live cleanup seq %ld cleaned on this computer\", seq);\n").empty());
}

TEST(VisibleWords, NoTextOfTheCoreOrTheApplicationNamesTheOtherSystem) {
  const fs::path root = fs::path(WELM_FIXTURES_DIR).parent_path().parent_path();
  int scanned = 0;
  for (const char* tree : {"KVZCore", "Welm"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / tree)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      QFile file(QString::fromStdString(entry.path().string()));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const std::string source = file.readAll().toStdString();
      // A finding is a non-fatal failure, so one run lists the findings of both trees.
      for (const Finding& finding : untrueLiteralsOf(source, &scanned)) {
        ADD_FAILURE() << fs::relative(entry.path(), root).string() << ":" << finding.line << ": \"" << finding.text
                      << "\" says " << finding.untrue.join(", ").toStdString();
      }
    }
  }
  // Without this floor the test would also pass when the trees hold no sources.
  EXPECT_GT(scanned, 1000) << "the sources were found";
}

TEST(VisibleWords, NoShotOfTheRenderModeNamesTheOtherSystem) {
  int shots = 0;
  for (const bool dark : {false, true}) {
    // Set before make(), so that a shot is built in the appearance it is checked in.
    WelmAppearance::instance().setDark(dark);
    for (const RenderUICLI::ShotProvider& provider : RenderUICLI::shotProviders()) {
      for (const RenderUICLI::Shot& shot : provider()) {
        ++shots;
        const std::unique_ptr<QWidget> widget = shot.make();
        widget->adjustSize();
        for (const QString& text : visibleTexts(*widget)) {
          const QStringList untrue = untrueWordsIn(text);
          EXPECT_TRUE(untrue.isEmpty()) << shot.name << (dark ? " (dark)" : "") << ": \"" << text.toStdString()
                                        << "\" says " << untrue.join(", ").toStdString();
        }
      }
    }
  }
  // The appearance is one shared instance, so later tests in this process would otherwise start
  // dark.
  WelmAppearance::instance().setDark(false);
  EXPECT_GT(shots, 20);
}

}  // namespace
}  // namespace welm::test
