#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "appfn/platform/platform.h"

namespace appfn::platform {

void AdviseHugePages(void* data, size_t size) {
  // Under this the few faults saved are not worth a call, and a huge page
  // half used would count whole.
  constexpr size_t kLeast = 4 * kHugePageBytes;
  if (data == nullptr || size < kLeast) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t end = (start + size) & ~(kHugePageBytes - 1);
  if (end <= first) return;
#ifdef MADV_HUGEPAGE
  // Refused where huge pages are off or unknown: then nothing changes.
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

}  // namespace appfn::platform
