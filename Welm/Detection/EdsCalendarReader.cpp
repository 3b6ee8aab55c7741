#include "Detection/EdsCalendarReader.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <libecal/libecal.h>

#include "Detection/EdsEventExpansion.h"
#include "Platform/ThreadHandoff.h"

namespace welm {

namespace {

// The query only finds the items to expand, so it asks a much wider window. The library places
// events in other zones by its own reckoning, which may be off by the zone's offset (up to 15 h);
// and once a calendar is open, an instance moved by a change stays indexed at its old slot, so a
// meeting moved into the window by up to a week is found only through that slot.
constexpr double kQueryMarginSeconds = 8 * 86400;

std::string isoUtc(double seconds) {
  gchar* text = isodate_from_time_t(static_cast<time_t>(seconds));
  std::string result(text);
  g_free(text);
  return result;
}

// Cancels `cancellable` when the deadline passes before it is destroyed: a daemon that stopped
// answering must not hold a read for ever.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds after)
      : thread_([this, cancellable, after] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, after, [this] { return disarmed_; })) {
            passed_ = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~Deadline() {
    {
      const std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool passed() {
    const std::lock_guard lock(mutex_);
    return passed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  bool passed_ = false;
  std::thread thread_;
};

// A cancellable that is also cancelled when `parent` is (the reader stopping).
class LinkedCancellable {
 public:
  explicit LinkedCancellable(GCancellable* parent)
      : parent_(parent),
        own_(g_cancellable_new()),
        link_(g_cancellable_connect(parent, G_CALLBACK(+[](GCancellable*, gpointer own) {
                                      g_cancellable_cancel(static_cast<GCancellable*>(own));
                                    }),
                                    own_, nullptr)) {}
  ~LinkedCancellable() {
    g_cancellable_disconnect(parent_, link_);
    g_object_unref(own_);
  }
  LinkedCancellable(const LinkedCancellable&) = delete;
  LinkedCancellable& operator=(const LinkedCancellable&) = delete;

  GCancellable* get() const { return own_; }

 private:
  GCancellable* parent_;
  GCancellable* own_;
  gulong link_;
};

std::string messageOf(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

struct EdsCalendarReader::Impl {
  Options options;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GCancellable* stopping = g_cancellable_new();
  std::thread thread;

  // Reader thread only.
  ESourceRegistry* registry = nullptr;
  std::map<std::string, ECalClient*> clients;  // by source uid
  std::map<std::string, ECalClientView*> views;
  std::vector<gulong> registrySignals;

  struct Job {
    Impl* impl;
    double from;
    double to;
    Completion done;
    bool answered = false;
    // A job the loop never ran (the reader stopped first) still answers.
    ~Job() {
      if (!answered && done) done(std::nullopt);
    }
  };

  explicit Impl(Options o) : options(std::move(o)) {}

  void log(const std::string& line) const {
    if (options.log) options.log(line);
  }

  void run() {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    closeAll();
    // Reads queued after the loop ended answer through their destroy notify.
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    g_main_context_pop_thread_default(context);
  }

  void closeAll() {
    // No e_cal_client_view_stop(): it waits for the daemon without a cancellable, which would hold
    // the quit as long as a hung daemon does. Releasing the view tells the daemon without waiting.
    for (auto& [uid, view] : views) {
      g_signal_handlers_disconnect_by_data(view, this);
      g_object_unref(view);
    }
    views.clear();
    for (auto& [uid, client] : clients) g_object_unref(client);
    clients.clear();
    if (registry) {
      for (const gulong id : registrySignals) g_signal_handler_disconnect(registry, id);
      g_object_unref(registry);
      registry = nullptr;
    }
  }

  static void changed(Impl* self) {
    if (self->options.onChange) self->options.onChange();
  }

  bool openRegistry(GCancellable* cancel) {
    if (registry) return true;
    GError* error = nullptr;
    registry = e_source_registry_new_sync(cancel, &error);
    if (!registry) {
      log("calendar sources unavailable: " + messageOf(error));
      return false;
    }
    for (const char* signal : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"}) {
      registrySignals.push_back(g_signal_connect_swapped(registry, signal, G_CALLBACK(changed), this));
    }
    return true;
  }

  ECalClient* clientFor(ESource* source, GCancellable* cancel) {
    const std::string uid = e_source_get_uid(source);
    if (auto found = clients.find(uid); found != clients.end()) return found->second;
    GError* error = nullptr;
    // (guint32)-1: do not wait for a remote calendar to come online; it is read as it is.
    EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                                cancel, &error);
    if (!client) {
      log("a calendar could not be opened: " + messageOf(error));
      return nullptr;
    }
    clients[uid] = E_CAL_CLIENT(client);
    return E_CAL_CLIENT(client);
  }

  void watch(const std::string& uid, ECalClient* client, GCancellable* cancel) {
    if (views.count(uid)) return;
    ECalClientView* view = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_view_sync(client, "#t", &view, cancel, &error)) {
      log("calendar changes are not watched: " + messageOf(error));
      return;
    }
    for (const char* signal : {"objects-added", "objects-modified", "objects-removed"}) {
      g_signal_connect_swapped(view, signal, G_CALLBACK(changed), this);
    }
    e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
    e_cal_client_view_start(view, &error);
    if (error) log("calendar changes are not watched: " + messageOf(error));
    views[uid] = view;
  }

  std::optional<std::vector<CalendarEvent>> readCalendar(const std::string& sourceUid, ECalClient* client,
                                                         double from, double to, GCancellable* cancel) {
    const std::string query = "(occur-in-time-range? (make-time \"" + isoUtc(from - kQueryMarginSeconds) +
                              "\") (make-time \"" + isoUtc(to + kQueryMarginSeconds) + "\"))";
    GSList* found = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(client, query.c_str(), &found, cancel, &error)) {
      log("a calendar could not be read: " + messageOf(error));
      return std::nullopt;
    }
    // In the query's order; with the components it gave for each.
    std::vector<std::string> uids;
    std::map<std::string, std::vector<ECalComponent*>> given;
    for (GSList* item = found; item; item = item->next) {
      auto* component = static_cast<ECalComponent*>(item->data);
      const char* uid = e_cal_component_get_uid(component);
      if (!uid) continue;
      std::vector<ECalComponent*>& same = given[uid];
      if (same.empty()) uids.emplace_back(uid);
      same.push_back(component);
    }

    const eds_expansion::ZoneResolver zoneFor = [client, cancel](const char* tzid) -> ICalTimezone* {
      ICalTimezone* zone = nullptr;
      if (e_cal_client_get_timezone_sync(client, tzid, &zone, cancel, nullptr) && zone) return zone;
      return i_cal_timezone_get_builtin_timezone(tzid);
    };
    std::vector<CalendarEvent> events;
    for (const std::string& uid : uids) {
      const std::vector<ECalComponent*>& same = given[uid];
      std::vector<CalendarEvent> instances;
      // A single event without recurrences is whole as the query gave it: no second call. A
      // recurring one is read again with all its moved instances.
      if (same.size() == 1 && !e_cal_component_has_recurrences(same[0]) && !e_cal_component_is_instance(same[0])) {
        GSList single{same[0], nullptr};
        instances = eds_expansion::expand(sourceUid + "/" + uid, &single, from, to, zoneFor);
      } else {
        GSList* components = nullptr;
        if (!e_cal_client_get_objects_for_uid_sync(client, uid.c_str(), &components, cancel, &error)) {
          log("a calendar item could not be read: " + messageOf(error));
          error = nullptr;
          continue;
        }
        instances = eds_expansion::expand(sourceUid + "/" + uid, components, from, to, zoneFor);
        e_client_util_free_object_slist(components);
      }
      events.insert(events.end(), std::make_move_iterator(instances.begin()), std::make_move_iterator(instances.end()));
    }
    e_client_util_free_object_slist(found);
    return events;
  }

  // One deadline for the whole read: per call it would add up over the calendars, and a hung daemon
  // would keep the reader busy long after the caller gave up, with the next reads queued behind.
  Answer readAll(double from, double to) {
    if (g_cancellable_is_cancelled(stopping)) return std::nullopt;
    const LinkedCancellable cancel(stopping);
    Deadline deadline(cancel.get(), options.timeout);
    Answer answer = readWithin(from, to, cancel.get());
    if (deadline.passed()) {
      log("calendar store did not answer within " + std::to_string(options.timeout.count()) + " ms");
      return std::nullopt;
    }
    // Cut short by the quit: what was read so far is not the calendars' answer.
    if (g_cancellable_is_cancelled(stopping)) return std::nullopt;
    return answer;
  }

  Answer readWithin(double from, double to, GCancellable* cancel) {
    if (!openRegistry(cancel)) return std::nullopt;
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
    std::vector<CalendarEvent> events;
    int failures = 0;
    int calendars = 0;
    for (GList* item = sources; item; item = item->next) {
      auto* source = static_cast<ESource*>(item->data);
      ++calendars;
      std::optional<std::vector<CalendarEvent>> read;
      if (ECalClient* client = clientFor(source, cancel)) {
        read = readCalendar(e_source_get_uid(source), client, from, to, cancel);
        if (read) watch(e_source_get_uid(source), client, cancel);
      }
      if (!read) {
        ++failures;
        continue;
      }
      events.insert(events.end(), std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
    }
    g_list_free_full(sources, g_object_unref);
    // Only when every calendar failed is the read a failure: one offline account must not hide the rest.
    if (calendars > 0 && failures == calendars) return std::nullopt;
    return events;
  }

  static gboolean runJob(gpointer data) {
    auto* job = static_cast<Job*>(data);
    handoff::taken(job);
    Answer answer = job->impl->readAll(job->from, job->to);
    job->answered = true;
    job->done(std::move(answer));
    return G_SOURCE_REMOVE;
  }
};

EdsCalendarReader::EdsCalendarReader(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

EdsCalendarReader::~EdsCalendarReader() {
  g_cancellable_cancel(impl_->stopping);
  g_main_context_invoke(impl_->context, +[](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  g_object_unref(impl_->stopping);
}

void EdsCalendarReader::read(double from, double to, Completion done) {
  auto* job = new Impl::Job{impl_.get(), from, to, std::move(done)};
  // The job travels through the context's queue, whose lock the thread sanitizer cannot see.
  handoff::published(job);
  g_main_context_invoke_full(impl_->context, G_PRIORITY_DEFAULT, &Impl::runJob, job, [](gpointer data) {
    handoff::taken(data);
    delete static_cast<Impl::Job*>(data);
  });
}

bool EdsCalendarReader::schemasInstalled() {
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  if (!schemas) return false;
  for (const char* id : {"org.gnome.evolution-data-server", "org.gnome.evolution-data-server.calendar",
                         "org.gnome.evolution.shell.network-config"}) {
    GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
  }
  return true;
}

}  // namespace welm
