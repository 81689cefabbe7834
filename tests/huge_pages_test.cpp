#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

#ifdef __linux__

constexpr std::size_t huge = platform::big_buffer_alignment;

// Whether the kernel holds the page at P advised for huge pages: the
// mapping that holds it says "hg" among its flags.
bool advised(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return false;
}

// Memory mapped apart from any other, huge-page aligned, and let go at the
// end.
struct mapped_area {
  explicit mapped_area(std::size_t pages) : size((pages + 1) * huge) {
    raw = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw != MAP_FAILED) {
      const auto at = reinterpret_cast<std::uintptr_t>(raw);
      base = static_cast<std::uint8_t*>(raw) + (((at + huge - 1) & ~(huge - 1)) - at);
    }
  }
  ~mapped_area() {
    if (raw != MAP_FAILED)
      ::munmap(raw, size);
  }
  std::size_t size;
  void* raw = MAP_FAILED;
  std::uint8_t* base = nullptr;
};

TEST(prefer_huge_pages, advises_only_the_whole_pages_within_and_keeps_the_bytes) {
  mapped_area area(4);
  ASSERT_NE(area.base, nullptr);
  // Whether this kernel takes the advice at all.
  if (::madvise(area.base, huge, MADV_HUGEPAGE) != 0)
    GTEST_SKIP() << "this kernel takes no advice for huge pages";
  ASSERT_EQ(::madvise(area.base, huge, MADV_NOHUGEPAGE), 0);
  std::memset(area.base, 0x5A, 4 * huge);

  // From one byte past the first page to one byte short of the fourth's
  // end: only the second and third are whole within.
  platform::prefer_huge_pages(area.base + 1, 4 * huge - 2);
  EXPECT_FALSE(advised(area.base));
  EXPECT_FALSE(advised(area.base + huge - 1));
  EXPECT_TRUE(advised(area.base + huge));
  EXPECT_TRUE(advised(area.base + 3 * huge - 1));
  EXPECT_FALSE(advised(area.base + 3 * huge));
  for (std::size_t i = 0; i < 4 * huge; i += 4093)
    ASSERT_EQ(area.base[i], 0x5A) << i;
}

TEST(prefer_huge_pages, memory_that_holds_no_whole_page_is_left_as_it_is) {
  mapped_area area(2);
  ASSERT_NE(area.base, nullptr);
  if (::madvise(area.base, huge, MADV_HUGEPAGE) != 0)
    GTEST_SKIP() << "this kernel takes no advice for huge pages";
  ASSERT_EQ(::madvise(area.base, 2 * huge, MADV_NOHUGEPAGE), 0);
  // Across the boundary of two pages, whole in neither.
  platform::prefer_huge_pages(area.base + huge / 2, huge);
  EXPECT_FALSE(advised(area.base));
  EXPECT_FALSE(advised(area.base + huge));
  platform::prefer_huge_pages(area.base, huge - 1);
  EXPECT_FALSE(advised(area.base));
}

#else

TEST(prefer_huge_pages, advises_only_the_whole_pages_within_and_keeps_the_bytes) {
  GTEST_SKIP() << "huge pages are advised on Linux only";
}

#endif

}  // namespace
