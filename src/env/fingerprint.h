// The environment fingerprint: the text that names everything a cached result depends on
// outside the test files, and its digest.
#pragma once

#include <optional>
#include <string>

namespace qlx {

/// What enters the fingerprint.
struct FingerprintInputs {
  std::string version;                    ///< interpreter version text, or "unknown"
  std::string deps;                       ///< lock-file digest, or "none"
  std::optional<std::string> pythonpath;  ///< the assembled PYTHONPATH, if any
  bool compat = false;
  std::string flags;  ///< the caller's flags text, unchanged
};

/// "py={version};deps={deps};pp={pythonpath or none};compat={true|false};flags={flags}",
/// nothing escaped.
std::string fingerprint_text(const FingerprintInputs& inputs);

/// The SHA-256 of the fingerprint text, in lowercase hexadecimal.
std::string fingerprint_of(const FingerprintInputs& inputs);

}  // namespace qlx
