// Users from geteuid and the user database (getpwuid_r).
#include "platform/users.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qlx {

std::uint32_t effective_user_id() {
  return static_cast<std::uint32_t>(::geteuid());
}

std::optional<std::string> user_name(std::uint32_t id) {
  // Starts with 1024 bytes and doubles on ERANGE until the buffer reaches 1 MiB; an ERANGE at that
  // size gives nothing.
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error =
        ::getpwuid_r(static_cast<uid_t>(id), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A zero error with no entry found means the database has no user with this id.
    if (error != 0 || found == nullptr) return std::nullopt;
    return std::string(entry.pw_name);
  }
}

}  // namespace qlx
