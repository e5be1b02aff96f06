// Filling the fingerprint text and hashing it.
#include "env/fingerprint.h"

#include "platform/digest.h"

namespace qlx {

std::string fingerprint_text(const FingerprintInputs& inputs) {
  // With an unprobed interpreter, no lock file, no PYTHONPATH and empty flags, compat off gives
  // "py=unknown;deps=none;pp=none;compat=false;flags=".
  return "py=" + inputs.version + ";deps=" + inputs.deps +
         ";pp=" + inputs.pythonpath.value_or("none") +
         ";compat=" + (inputs.compat ? "true" : "false") + ";flags=" + inputs.flags;
}

std::string fingerprint_of(const FingerprintInputs& inputs) {
  return sha256_hex(fingerprint_text(inputs));
}

}  // namespace qlx
