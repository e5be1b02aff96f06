// The process's private temporary folder, where the answer files of its children live.
#pragma once

#include <filesystem>

namespace qlx {

/// A folder only this user can enter (mode 0700), made on first use inside $TMPDIR (else, or
/// when that fails, /tmp), named by its absolute path, and removed with its content when the
/// process ends through exit(), quick_exit() or a return from main. Safe to call from several
/// threads. When no such folder can be made, gives a path below which nothing can ever be
/// created, so no file lands in a shared folder.
std::filesystem::path private_temp_folder();

/// Removes the private folder with its content now, for a process that is about to end by a
/// signal, which runs no exit handler. From then on no such folder is made: a later first call
/// of private_temp_folder gives the path below which nothing can be created. Safe to call from
/// any thread.
void remove_private_temp_folder();

}  // namespace qlx
