#pragma once
// ISO 8601 internet date-times in UTC with whole seconds: "2024-03-05T09:07:02Z".
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Text/Date.h"

namespace kvz::internet_date {

// Fractions of a second are dropped (rounded down, also before 1970).
std::string format(Date date);

// Exactly the form above; a fraction, an offset other than "Z", an impossible calendar date or
// time, or a date outside Date's range gives nothing.
std::optional<Date> parse(std::string_view text);

}  // namespace kvz::internet_date
