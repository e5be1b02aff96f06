// The processor count from the process's affinity mask (sched_getaffinity), growing the mask
// for machines with more processors than the default set holds.
#include "platform/processor_count.h"

#include <sched.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace qlx {
namespace {

struct CpuSetFree {
  void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

}  // namespace

std::uint32_t logical_processor_count() {
  constexpr int kMostProcessors = 1 << 20;
  for (int processors = CPU_SETSIZE; processors <= kMostProcessors; processors *= 2) {
    std::unique_ptr<cpu_set_t, CpuSetFree> set(CPU_ALLOC(processors));
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, set.get());
    if (::sched_getaffinity(0, size, set.get()) == 0) {
      return static_cast<std::uint32_t>(CPU_COUNT_S(size, set.get()));
    }
    if (errno != EINVAL) break;
  }
  return std::thread::hardware_concurrency();
}

}  // namespace qlx
