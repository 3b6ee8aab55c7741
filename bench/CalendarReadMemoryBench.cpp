// Resident memory of the calendar reader over many reads of one calendar, as meeting detection
// reads it every 30 s all day: a calendar of ordinary meetings (summary, location, description,
// attendees and a conference address, the properties the reader walks for the meeting link), read
// again and again through the same reader. The reference is the reader's memory once it is warm
// (its calendar opened and watched, after the first reads); every later read must leave it flat.
// It writes into the personal calendar, so it runs only under the private test services
// (scripts/test-services, as `make bench` does), whose home folder is temporary.
// Usage: CalendarReadMemoryBench [events] [reads]   (default 40 400)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <libecal/libecal.h>

#include "Detection/EdsCalendarReader.h"

namespace {

constexpr int kWarmReads = 20;
// The reads cover the next day, as meeting detection's do.
constexpr std::time_t kReadSpan = 86400;
constexpr long kBudgetKiB = 4 * 1024;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string icalUtc(std::time_t when) {
  std::tm fields{};
  ::gmtime_r(&when, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &fields);
  return text;
}

std::string meeting(int index, std::time_t start) {
  const std::string n = std::to_string(index);
  std::string text = "BEGIN:VEVENT\r\nUID:welm-bench-" + n + "\r\nDTSTAMP:" + icalUtc(start) +
                     "\r\nDTSTART:" + icalUtc(start) + "\r\nDTEND:" + icalUtc(start + 1800) +
                     "\r\nSUMMARY:Weekly planning " + n + "\r\nLOCATION:Room " + n +
                     "\r\nDESCRIPTION:Agenda: the release, the roadmap and open questions.\r\n"
                     "ORGANIZER;CN=Organizer:mailto:organizer@example.com\r\n";
  for (int a = 0; a < 5; ++a) {
    text += "ATTENDEE;CN=Person " + std::to_string(a) + ";PARTSTAT=ACCEPTED:mailto:person" + std::to_string(a) +
            "@example.com\r\n";
  }
  return text + "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-" + n + "\r\nEND:VEVENT\r\n";
}

ECalClient* personalCalendar() {
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  if (!registry) {
    std::fprintf(stderr, "calendar sources unavailable: %s\n", error->message);
    g_clear_error(&error);
    return nullptr;
  }
  ESource* source = e_source_registry_ref_builtin_calendar(registry);
  EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                              nullptr, &error);
  g_object_unref(source);
  g_object_unref(registry);
  if (!client) {
    std::fprintf(stderr, "the personal calendar cannot be opened: %s\n", error->message);
    g_clear_error(&error);
    return nullptr;
  }
  return E_CAL_CLIENT(client);
}

// Every meeting starts within the day the reads cover: every 15 minutes, closer together when more
// than a day's worth are asked for.
std::time_t spacing(int count) { return std::min<std::time_t>(900, kReadSpan / count); }

bool writeMeetings(ECalClient* client, int count, std::time_t first) {
  for (int i = 0; i < count; ++i) {
    ICalComponent* event = i_cal_component_new_from_string(meeting(i, first + i * spacing(count)).c_str());
    GError* error = nullptr;
    const bool done =
        event && e_cal_client_create_object_sync(client, event, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error);
    if (!done) std::fprintf(stderr, "meeting %d not written: %s\n", i, error ? error->message : "not a component");
    g_clear_error(&error);
    if (event) g_object_unref(event);
    if (!done) return false;
  }
  return true;
}

void removeMeetings(ECalClient* client, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string uid = "welm-bench-" + std::to_string(i);
    e_cal_client_remove_object_sync(client, uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                    nullptr, nullptr);
  }
}

// The number of events one read found; -1 when it failed.
long readOnce(welm::EdsCalendarReader& reader, double from, double to) {
  std::promise<long> found;
  reader.read(from, to, [&found](welm::EdsCalendarReader::Answer answer) {
    found.set_value(answer ? static_cast<long>(answer->size()) : -1);
  });
  return found.get_future().get();
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 40;
  const int reads = argc > 2 ? std::atoi(argv[2]) : 400;
  if (events <= 0 || reads <= kWarmReads) {
    std::fprintf(stderr, "usage: CalendarReadMemoryBench [events] [reads > %d]\n", kWarmReads);
    return 2;
  }
  if (std::getenv("WELM_TEST_SERVICES") == nullptr) {
    std::fputs("CalendarReadMemoryBench writes into the personal calendar: run it under scripts/test-services\n",
               stderr);
    return 2;
  }
  if (!welm::EdsCalendarReader::schemasInstalled()) {
    std::fputs("the calendar store's settings schemas are not installed\n", stderr);
    return 1;
  }
  ECalClient* calendar = personalCalendar();
  if (!calendar) return 1;
  const std::time_t now = std::time(nullptr);
  const bool written = writeMeetings(calendar, events, now);

  bool ok = written;
  if (written) {
    welm::EdsCalendarReader reader(welm::EdsCalendarReader::Options{
        {}, [](const std::string& line) { std::fprintf(stderr, "reader: %s\n", line.c_str()); },
        std::chrono::seconds(30)});
    const double from = static_cast<double>(now) - 3600;
    const double to = static_cast<double>(now + kReadSpan);
    long reference = -1;
    int done = 0;
    double seconds = 0;
    std::printf("%d meetings, %d reads\n%10s %12s %14s\n", events, reads, "reads", "RSS KiB", "since warm KiB");
    const auto started = std::chrono::steady_clock::now();
    for (int read = 1; read <= reads && ok; ++read) {
      const long found = readOnce(reader, from, to);
      if (found != events) {
        std::fprintf(stderr, "read %d found %ld meetings of %d\n", read, found, events);
        ok = false;
        break;
      }
      done = read;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (read == kWarmReads) reference = residentKiB();
      if (read == 1 || read == kWarmReads || read % 50 == 0 || read == reads) {
        const long rss = residentKiB();
        std::printf("%10d %12ld %14s\n", read, rss, reference < 0 ? "" : std::to_string(rss - reference).c_str());
      }
    }
    // Only what was measured: the growth needs the warm reference, the rates a read that happened.
    if (done > 0) std::printf("%d reads done, %.1f ms a read\n", done, seconds * 1000 / done);
    if (reference >= 0) {
      const long growth = residentKiB() - reference;
      std::printf("growth after the warm reads: %ld KiB over %d reads (%.1f KiB a read; budget %ld KiB)\n", growth,
                  done - kWarmReads, static_cast<double>(growth) / std::max(1, done - kWarmReads), kBudgetKiB);
      if (ok && growth > kBudgetKiB) {
        std::puts("FAIL: the reader's memory grows with every read");
        ok = false;
      }
    } else {
      std::printf("no growth measured: the reads stopped before the warm reference (read %d)\n", kWarmReads);
    }
  }
  removeMeetings(calendar, events);
  g_object_unref(calendar);
  return ok ? 0 : 1;
}
