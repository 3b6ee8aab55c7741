// Every text a user can see says what is true on Linux: every shot of the render mode in both
// appearances, and every string literal of the core's text tables and the application (log lines
// and include paths aside, which no user reads).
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
      std::size_t end = i + 1;
      while (end < source.size() && source[end] != '\'') end += source[end] == '\\' ? 2 : 1;
      advance(end + 1);
    } else if (source.compare(i, 2, "R\"") == 0) {
      const std::size_t open = source.find('(', i);
      const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = source.find(close, open);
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

// Lines no user reads: log calls (also their continuation line) and include paths.
bool unseenLine(const std::vector<std::string>& lines, int number) {
  const auto isLog = [](const std::string& text) {
    for (const char* call : {"qCInfo", "qCWarning", "qCDebug", "qCCritical", "qFatal", "Q_LOGGING_CATEGORY", "#include"}) {
      if (text.find(call) != std::string::npos) return true;
    }
    return false;
  };
  const auto at = [&](int n) { return n >= 1 && n <= static_cast<int>(lines.size()) ? lines[n - 1] : std::string(); };
  return isLog(at(number)) || (isLog(at(number - 1)) && at(number - 1).find(';') == std::string::npos);
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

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
  EXPECT_EQ(untrueWordsIn(QStringLiteral("이 맥에서 Finder")), (QStringList{"맥", "Finder"}));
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
      const std::vector<std::string> lines = splitLines(source);
      for (const Literal& literal : literalsOf(source)) {
        ++scanned;
        if (unseenLine(lines, literal.line)) continue;
        const QStringList untrue = untrueWordsIn(QString::fromStdString(literal.text));
        EXPECT_TRUE(untrue.isEmpty()) << fs::relative(entry.path(), root).string() << ":" << literal.line << ": \""
                                      << literal.text << "\" says " << untrue.join(", ").toStdString();
      }
    }
  }
  EXPECT_GT(scanned, 1000) << "the sources were found";
}

TEST(VisibleWords, NoShotOfTheRenderModeNamesTheOtherSystem) {
  int shots = 0;
  for (const bool dark : {false, true}) {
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
  WelmAppearance::instance().setDark(false);
  EXPECT_GT(shots, 20);
}

}  // namespace
}  // namespace welm::test
