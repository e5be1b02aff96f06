// A file's identity from the system's status record, for the POSIX files that take one.
#pragma once

#include <sys/stat.h>

#include "platform/file_identity.h"

namespace qlx {

/// The identity that the status record `status` describes.
FileIdentity identity_of(const struct stat& status);

}  // namespace qlx
