// Preloaded into a child process of the unit tests: rename() first creates the file that
// QLX_HELD_RENAME_MARKER names, then waits a minute before it renames, so that a test can act
// while a write has made its temporary file and not yet renamed it into place.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  if (const char* marker = std::getenv("QLX_HELD_RENAME_MARKER")) {
    ::close(::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::sleep(60);
  }
  return real(from, to);
}
