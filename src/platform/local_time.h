// Formatting an instant as local date and time.
#pragma once

#include <chrono>
#include <string>

namespace qlx {

/// `instant` in the local time zone (as TZ says now), formatted with the strftime `pattern`,
/// e.g. "%Y-%m-%d %H:%M:%S". Empty when the instant has no local form.
std::string format_local_time(std::chrono::system_clock::time_point instant,
                              const std::string& pattern);

}  // namespace qlx
