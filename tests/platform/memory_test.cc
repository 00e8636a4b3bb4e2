#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "appfn/platform/platform.h"

namespace appfn::platform {
namespace {

// Storages cut node blocks from these by address: the alignment and the
// zeroes are relied on, whether or not the kernel gives huge pages.
TEST(MemoryTest, MappedMemoryIsAlignedZeroedAndWritable) {
  for (size_t size : {kHugePageBytes, 3 * kHugePageBytes}) {
    SCOPED_TRACE(size);
    char* data = static_cast<char*>(MapHugePages(size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % kHugePageBytes, 0u);
    for (size_t at : {size_t{0}, size / 2, size - 1}) {
      EXPECT_EQ(data[at], 0) << at;
    }
    std::memset(data, 'x', size);
    EXPECT_EQ(data[size - 1], 'x');
    UnmapHugePages(data, size);
  }
  for (size_t size : {size_t{0}, size_t{4096}, kHugePageBytes + 1}) {
    EXPECT_EQ(MapHugePages(size), nullptr) << size;
  }
}

// Advice changes no byte, wherever the buffer lies and however small.
TEST(MemoryTest, AdviceKeepsTheBytes) {
  for (size_t size : {size_t{2}, size_t{100}, 9 * kHugePageBytes + 17}) {
    SCOPED_TRACE(size);
    std::string buffer(size, 'a');
    buffer.back() = 'z';
    AdviseHugePages(buffer.data() + 1, size - 1);
    EXPECT_EQ(buffer.front(), 'a');
    EXPECT_EQ(buffer.back(), 'z');
    EXPECT_EQ(buffer.find_first_not_of('a'), size - 1);
  }
}

}  // namespace
}  // namespace appfn::platform
