// The one assertion the fuzz targets share: a broken promise of the code under test is a crash
// that libFuzzer records with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

/// Aborts with `what` on standard error when `condition` is false.
inline void fuzz_require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}
