// The stop signals (SIGTERM, SIGINT, SIGHUP): what the process started ends before the
// process does.
#pragma once

namespace qlx {

/// From the call on, a stop signal ends the process as it would by default, but first ends
/// the children that run_captured has running (end_children_before_exit), removes the
/// private temporary folder (remove_private_temp_folder) and the temporary files of the
/// atomic writes under way (remove_unfinished_writes); the process then ends by that same
/// signal at its default action. A stop signal that the process was started with ignored
/// stays ignored. The signals are blocked in the calling thread and taken by a thread of their
/// own: call this once, before any other thread exists (each inherits the mask) and before any
/// child starts. Should that thread fail to start, the signals keep their default handling.
void end_on_stop_signals();

}  // namespace qlx
