#pragma once
// Writes events into the private calendar store's personal calendar through the library, as a
// calendar program would: connected on first use and open until the process ends. No Qt or GLib in
// this header.
#include <string>

namespace welm::test {

class EdsTestCalendar {
 public:
  // `component` is one VEVENT; one with a RECURRENCE-ID changes that instance of its series.
  // False, with `error` set, when the store cannot be reached or refuses it.
  static bool add(const std::string& component, std::string* error = nullptr);
  // Removes every instance of the item `uid`.
  static bool remove(const std::string& uid);
};

}  // namespace welm::test
