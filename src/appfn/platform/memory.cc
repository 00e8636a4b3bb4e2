#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

void* MapHugePages(size_t size) {
  if (size == 0 || size % kHugePageBytes != 0) return nullptr;
  // Mapped one huge page larger, so that an aligned start lies inside; the
  // rest goes back at once.
  const size_t mapped = size + kHugePageBytes;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned =
      (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned != start) {
    (void)munmap(raw, aligned - start);
  }
  const uintptr_t tail = aligned + size;
  if (start + mapped != tail) {
    (void)munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
  }
#ifdef MADV_HUGEPAGE
  (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void UnmapHugePages(void* data, size_t size) {
  if (data != nullptr) (void)munmap(data, size);
}

void ReleasePages(void* data, size_t size) {
  if (data == nullptr) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + page - 1) & ~(page - 1);
  const uintptr_t end = (start + size) & ~(page - 1);
  if (end <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace appfn::platform
