#include "EdsTestCalendar.h"

#include <libecal/libecal.h>

namespace welm::test {

namespace {

// Connected once and kept for the process's life, as a calendar program keeps its calendar open.
// A client that left after each write would let the daemon retire the calendar's backend with the
// write still unsaved; the next client would get a new backend read from the file, without it.
ECalClient* personalCalendar(std::string* error) {
  static ECalClient* held = nullptr;
  if (held) return held;
  GError* failure = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &failure);
  if (!registry) {
    if (error) *error = failure->message;
    g_clear_error(&failure);
    return nullptr;
  }
  ESource* source = e_source_registry_ref_builtin_calendar(registry);
  EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                              nullptr, &failure);
  g_object_unref(source);
  g_object_unref(registry);
  if (!client) {
    if (error) *error = failure->message;
    g_clear_error(&failure);
    return nullptr;
  }
  held = E_CAL_CLIENT(client);
  return held;
}

}  // namespace

bool EdsTestCalendar::add(const std::string& component, std::string* error) {
  ECalClient* client = personalCalendar(error);
  if (!client) return false;
  ICalComponent* event = i_cal_component_new_from_string(component.c_str());
  if (!event) {
    if (error) *error = "not a calendar component";
    return false;
  }
  GError* failure = nullptr;
  ICalProperty* recurrence = i_cal_component_get_first_property(event, I_CAL_RECURRENCEID_PROPERTY);
  bool done = false;
  if (recurrence) {
    g_object_unref(recurrence);
    done = e_cal_client_modify_object_sync(client, event, E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                           &failure);
  } else {
    done = e_cal_client_create_object_sync(client, event, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &failure);
  }
  if (!done && error) *error = failure->message;
  g_clear_error(&failure);
  g_object_unref(event);
  return done;
}

bool EdsTestCalendar::remove(const std::string& uid) {
  ECalClient* client = personalCalendar(nullptr);
  if (!client) return false;
  const bool done = e_cal_client_remove_object_sync(client, uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                                    E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr);
  return done;
}

}  // namespace welm::test
