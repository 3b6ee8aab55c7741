// Reads a Meet spool filled to the reader's 32 MiB cap and compares it with a plain JSON parse of
// the same lines (nlohmann, one value per line, nothing else) in the same run.
// Usage: MeetSpoolReadBench [--rounds N]   (default 5; the median round counts)
// Prints the figures; exits 1 when the reader takes more than 3 times the plain parse.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "Meet/MeetSpoolStore.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRatioBudget = 3.0;
constexpr int kFiles = 4;

// One call: start, health, and an end with 12 participants and 400 intervals (Korean and Latin
// names), about the size of an hour-long meeting's report.
std::string callLines(int call) {
  const std::string id = "call-" + std::to_string(call);
  const double start = 1.7e12 + call * 3.6e6;
  std::string out = R"({"v":1,"type":"call_start","callId":")" + id + R"(","startedAtMs":)" + std::to_string(start) +
                    R"(,"meetingCode":"abc-defg-hij"})" "\n";
  out += R"({"v":1,"type":"health","callId":")" + id + R"(","atMs":)" + std::to_string(start) + R"(,"status":"ok"})" "\n";
  std::vector<std::string> names;
  for (int p = 0; p < 12; ++p) names.push_back(p % 2 == 0 ? "김민준 " + std::to_string(p) : "Alex Morgan " + std::to_string(p));
  out += R"({"v":1,"type":"call_end","callId":")" + id + R"(","endedAtMs":)" + std::to_string(start + 3.6e6) +
         R"(,"selfName":"나","participants":[)";
  for (std::size_t p = 0; p < names.size(); ++p) out += (p ? "," : "") + ("\"" + names[p] + "\"");
  out += R"(],"speakerTimeline":[)";
  for (int i = 0; i < 400; ++i) {
    out += (i ? "," : "") + std::string(R"({"name":")") + names[i % names.size()] + R"(","startMs":)" +
           std::to_string(start + i * 9000) + R"(,"endMs":)" + std::to_string(start + i * 9000 + 8000) + "}";
  }
  return out + "]}\n";
}

double secondsOf(const std::function<void()>& work) {
  const auto begin = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  QLoggingCategory::setFilterRules("co.quorvanelab.*=false");
  QTemporaryDir temp;
  const fs::path dir = fs::path(temp.path().toStdString()) / "meet";
  fs::create_directories(dir);

  // Fill four files to just under a quarter of the read cap each.
  const std::int64_t perFile = welm::MeetSpoolStore::maxReadBytes / kFiles - 64 * 1024;
  std::int64_t total = 0;
  std::size_t lineCount = 0;
  int call = 0;
  for (int f = 0; f < kFiles; ++f) {
    std::ofstream out(dir / (std::to_string(1700000000 + f) + ".jsonl"), std::ios::binary);
    std::int64_t size = 0;
    for (;;) {
      const std::string lines = callLines(call);
      if (size + static_cast<std::int64_t>(lines.size()) > perFile) break;
      out << lines;
      size += static_cast<std::int64_t>(lines.size());
      lineCount += 3;
      ++call;
    }
    total += size;
  }

  const welm::MeetSpoolStore store(dir);
  std::size_t calls = 0;
  std::vector<double> reader, plain;
  for (int r = 0; r < rounds; ++r) {
    reader.push_back(secondsOf([&] { calls = store.readCalls().size(); }));
    plain.push_back(secondsOf([&] {
      std::size_t parsed = 0;
      for (const auto& file : store.spoolFiles()) {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
          if (!nlohmann::json::parse(line).is_discarded()) ++parsed;
        }
      }
      if (parsed != lineCount) std::fprintf(stderr, "plain parse read %zu of %zu lines\n", parsed, lineCount);
    }));
  }
  const double readerSeconds = median(reader);
  const double plainSeconds = median(plain);
  const double ratio = readerSeconds / plainSeconds;
  std::printf("spool: %.1f MiB in %d files, %zu lines, %zu calls read\n", total / 1048576.0, kFiles, lineCount, calls);
  std::printf("reader (read, parse, clean, fold): %.3f s  (%.0f MiB/s)\n", readerSeconds, total / 1048576.0 / readerSeconds);
  std::printf("plain JSON parse of the same lines: %.3f s  (%.0f MiB/s)\n", plainSeconds, total / 1048576.0 / plainSeconds);
  std::printf("ratio reader/plain: %.2f (budget %.1f)\n", ratio, kRatioBudget);
  if (calls != static_cast<std::size_t>(call)) {
    std::fprintf(stderr, "the reader found %zu of %d calls\n", calls, call);
    return 1;
  }
  return ratio <= kRatioBudget ? 0 : 1;
}
