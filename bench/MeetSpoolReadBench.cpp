// Reads a Meet spool filled to the reader's 32 MiB cap and compares it with a plain JSON parse of
// the same lines (nlohmann, one value per line, nothing else) in the same run. Then a spool as
// browsers leave it, one small file per host run (20,000 by default over three days): the read
// before folding, the fold that pruning does, and the read after it, against a plain parse of the
// same lines from one file.
// Usage: MeetSpoolReadBench [--rounds N] [--files N]   (defaults 5 and 20000; the median round counts)
// Prints the figures; exits 1 when a reader takes more than 3 times its plain parse.
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// The lines of `files` parsed one by one, as a plain reader would; the number parsed.
std::size_t plainParse(const std::vector<fs::path>& files) {
  std::size_t parsed = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!nlohmann::json::parse(line, nullptr, false).is_discarded()) ++parsed;
    }
  }
  return parsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

// One file per host run: a call's start, health and end lines spread over their own runs.
bool manySmallFiles(int rounds, int fileCount) {
  QTemporaryDir temp;
  const fs::path dir = fs::path(temp.path().toStdString()) / "meet";
  fs::create_directories(dir);
  const double now = 1.8e9;
  const double span = 3 * 86400 - 2 * 3600;  // inside the three days pruning keeps, all settled
  std::size_t lineCount = 0;
  for (int f = 0; f < fileCount; ++f) {
    const double second = std::floor(now - 3 * 86400 + 3600 + span * f / fileCount);
    const std::string id = "call-" + std::to_string(f / 3);
    std::string line;
    switch (f % 3) {
      case 0:
        line = R"({"v":1,"type":"call_start","callId":")" + id + R"(","startedAtMs":)" + std::to_string(second * 1000) +
               R"(,"meetingCode":"abc-defg-hij"})";
        break;
      case 1:
        line = R"({"v":1,"type":"health","callId":")" + id + R"(","atMs":)" + std::to_string(second * 1000) +
               R"(,"status":"ok"})";
        break;
      default:
        line = R"({"v":1,"type":"call_end","callId":")" + id + R"(","endedAtMs":)" + std::to_string(second * 1000) +
               R"(,"participants":["김민준","Alex Morgan"],"speakerTimeline":[{"name":"김민준","startMs":)" +
               std::to_string(second * 1000 - 5000) + R"(,"endMs":)" + std::to_string(second * 1000 - 1000) + "}]}";
    }
    const fs::path file = dir / (std::to_string(static_cast<long long>(second)) + "-" + std::to_string(4000 + f) + ".jsonl");
    std::ofstream(file, std::ios::binary) << line << "\n";
    const timespec old[2] = {{static_cast<time_t>(second), 0}, {static_cast<time_t>(second), 0}};
    ::utimensat(AT_FDCWD, file.c_str(), old, 0);
    ++lineCount;
  }
  const welm::MeetSpoolStore store(dir);
  const auto at = kvz::Date(std::chrono::duration_cast<kvz::Date::duration>(std::chrono::duration<double>(now)));
  std::size_t unfoldedCalls = 0, foldedCalls = 0;
  const double unfolded = secondsOf([&] { unfoldedCalls = store.readCalls().size(); });
  const double fold = secondsOf([&] { store.prune(at); });
  const std::size_t filesAfter = store.spoolFiles().size();
  std::vector<double> reader, plain;
  std::size_t parsed = 0;
  for (int r = 0; r < rounds; ++r) {
    reader.push_back(secondsOf([&] { foldedCalls = store.readCalls().size(); }));
    plain.push_back(secondsOf([&] { parsed = plainParse(store.spoolFiles()); }));
  }
  const double readerSeconds = median(reader);
  const double plainSeconds = median(plain);
  const double ratio = readerSeconds / plainSeconds;
  std::printf("\nspool of one file per run: %d files, %zu lines\n", fileCount, lineCount);
  std::printf("read before folding: %.3f s (%zu calls)\n", unfolded, unfoldedCalls);
  std::printf("fold (once, in the first prune): %.3f s, %zu files left\n", fold, filesAfter);
  std::printf("read after folding: %.4f s  (%.0fx faster than before)\n", readerSeconds, unfolded / readerSeconds);
  std::printf("plain JSON parse of the same lines: %.4f s\n", plainSeconds);
  std::printf("ratio reader/plain: %.2f (budget %.1f)\n", ratio, kRatioBudget);
  bool ok = true;
  if (foldedCalls != unfoldedCalls || parsed != lineCount) {
    std::fprintf(stderr, "folding changed what is read: %zu calls before, %zu after; %zu of %zu lines parse\n",
                 unfoldedCalls, foldedCalls, parsed, lineCount);
    ok = false;
  }
  return ok && ratio <= kRatioBudget;
}

int main(int argc, char** argv) {
  int rounds = 5;
  int fileCount = 20000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--files") fileCount = std::max(3, std::atoi(argv[i + 1]));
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
  const bool capped = ratio <= kRatioBudget;
  const bool many = manySmallFiles(rounds, fileCount);
  return capped && many ? 0 : 1;
}
