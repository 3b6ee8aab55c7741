#pragma once
// The running recording's elapsed time as the popover shows it.
#include <string>

namespace kvz {

// Whole seconds (halves away from zero) as "HH:MM:SS"; hours grow past two digits ("100:00:00").
// NaN and negative times read as 0; huge and infinite ones are capped instead of overflowing.
std::string elapsedText(double elapsedSeconds);

}  // namespace kvz
