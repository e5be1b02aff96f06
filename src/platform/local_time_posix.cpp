// Local date and time from tzset, localtime_r and strftime.
#include "platform/local_time.h"

#include <time.h>

#include <array>

namespace qlx {

std::string format_local_time(std::chrono::system_clock::time_point instant,
                              const std::string& pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  ::tzset();
  std::tm local{};
  // localtime_r need not read TZ itself, hence the tzset before it; a failed conversion gives an
  // empty string.
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  std::array<char, 256> buffer{};
  // strftime returns 0 when the text and its terminator exceed 256 bytes, so that gives an empty
  // string.
  const std::size_t n = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &local);
  return std::string(buffer.data(), n);
}

}  // namespace qlx
