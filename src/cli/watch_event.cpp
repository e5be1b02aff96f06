// The watcher's handler: creations and modifications ask for a run, nothing else does.
#include "cli/watch_loop.h"

namespace qlx {

void on_watch_event(const Sender<std::monostate>& rerun, const WatchNotice& notice) {
  if (!notice) return;
  if (notice->kind == WatchEventKind::Create || notice->kind == WatchEventKind::Modify)
    rerun.send(std::monostate{});
}

}  // namespace qlx
