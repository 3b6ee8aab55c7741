/*
 * Checks how command-line reports are built and written. finishReport adds the outcome to a mode's
 * own keys, reportBytes turns the result into text, and printReport sends that text to stdout and
 * to a file.
 */
#include <cmath>
#include <fstream>
#include <sstream>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "CLI/CLIReport.h"

namespace {

TEST(CLIReport, BytesAreSortedPrettyAndEscapeSlashes) {
  const kvz::Json report = welm::cli::finishReport({{"output", "/tmp/a.m4a"}, {"mode", "x"}}, true);
  const std::string bytes = welm::cli::reportBytes(report);
  EXPECT_EQ(bytes, "{\n  \"mode\": \"x\",\n  \"ok\": true,\n  \"output\": \"\\/tmp\\/a.m4a\"\n}");
  EXPECT_EQ(kvz::json::parse(bytes)["output"], "/tmp/a.m4a");
}

TEST(CLIReport, UnencodableReportsBecomeTheFallback) {
  const std::string fallback = "{\"ok\":false,\"error\":\"unencodable result\"}";
  EXPECT_EQ(welm::cli::reportBytes({{"x", std::nan("")}}), fallback);
  EXPECT_EQ(welm::cli::reportBytes({{"x", INFINITY}}), fallback);
  // NaN and infinity have no JSON form. In the string, \xc3 opens a two-byte UTF-8 sequence that
  // \x28 cannot continue, so the text is invalid.
  EXPECT_EQ(welm::cli::reportBytes({{"x", "\xc3\x28"}}), fallback);
}

TEST(CLIReport, FinishKeepsTheModesOwnKeys) {
  const kvz::Json failed = welm::cli::finishReport({{"ok", true}, {"a", 1}}, false, "boom");
  // The call passes false, yet the mode's own "ok" stays: finishReport fills in missing keys only.
  EXPECT_EQ(failed["ok"], true);
  EXPECT_EQ(failed["error"], "boom");
  EXPECT_EQ(welm::cli::failureReport("bad").size(), 2u);
}

std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CLIReport, JsonOutHoldsTheBytesWithoutTheLineFeed) {
  QTemporaryDir dir;
  const kvz::Json report = welm::cli::finishReport({{"mode", "m"}}, true);
  testing::internal::CaptureStdout();
  welm::cli::printReport(report, dir.filePath("r.json").toStdString());
  // The folder is missing, so no file appears and no folder is made, but stdout still gets the
  // full report.
  welm::cli::printReport(report, dir.filePath("missing/r.json").toStdString());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string bytes = welm::cli::reportBytes(report);
  EXPECT_EQ(out, bytes + "\n" + bytes + "\n");
  EXPECT_EQ(readFile(dir.filePath("r.json")), bytes);
  EXPECT_FALSE(QFile::exists(dir.filePath("missing/r.json")));
}

}  // namespace
