// Local date and time formatting under a chosen time zone.
#include "platform/local_time.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qlx {
namespace {

// Sets TZ for the test's lifetime and puts the former value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(FormatLocalTime, UsesTheLocalZoneAndZeroPads) {
  const auto billion = std::chrono::system_clock::from_time_t(1000000000);
  const auto early = std::chrono::system_clock::from_time_t(65);  // 1970-01-01 00:01:05 UTC
  {
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(format_local_time(billion, "%Y-%m-%d %H:%M:%S"), "2001-09-09 01:46:40");
    EXPECT_EQ(format_local_time(early, "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:01:05");
  }
  {
    ScopedTimeZone zone("XYZ-3");  // three hours east of UTC
    EXPECT_EQ(format_local_time(billion, "%Y-%m-%d %H:%M:%S"), "2001-09-09 04:46:40");
  }
}

}  // namespace
}  // namespace qlx
