// A new file below the output folder when memory runs out at any
// allocation on the way: it is made whole, or not at all, and either way no
// .part file and no descriptor is left behind.  A program of its own: it
// replaces operator new (failing_new.cpp), so that the allocation that
// fails can be chosen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "failing_new.hpp"
#include "platform/platform.hpp"

namespace {

namespace fs = std::filesystem;

std::size_t part_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    n += entry.path().extension() == ".part" ? 1u : 0u;
  return n;
}

// The descriptors open, on Linux, which lists them; 0 elsewhere.  (Under
// Wine, /proc is the emulator's, whose descriptors come and go.)
std::size_t open_descriptors() {
  std::size_t n = 0;
#ifdef __linux__
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
    ++n;
#endif
  return n;
}

TEST(output_folder, out_of_memory_anywhere_leaves_no_part_file_and_no_descriptor) {
  // A name of its own, for runs side by side.
  const fs::path dir =
      fs::temp_directory_path() /
      ("furioff-memory-test-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(dir);
  const std::size_t descriptors = open_descriptors();
  std::string why;
  auto folder = platform::output_folder::open(dir, why);
  ASSERT_TRUE(folder) << why;
  // The folder's own, and the two it keeps entered (one, one/two).
  const std::size_t held = descriptors == 0 ? 0 : descriptors + 3;
  bool made = false;
  long failed = 0;
  for (long n = 0; n < 1000 && !made; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    platform::output_folder::failure where;
    std::unique_ptr<platform::new_file> file;
    allocations_left = n;
    try {
      file = folder->create("one/two/three.txt", where);
    } catch (const std::bad_alloc&) {
      ++failed;
    }
    allocations_left = -1;
    if (file) {
      const std::uint8_t text[] = {'a', '\n'};
      ASSERT_EQ(file->write_some(text).count, sizeof text);
      ASSERT_TRUE(file->commit());
      made = true;
    }
    file.reset();
    EXPECT_EQ(part_files(dir), 0u);
    // A descriptor lost on any of the failures would add up past this.
    EXPECT_LE(open_descriptors(), held);
  }
  folder.reset();
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_TRUE(made);
  EXPECT_GT(failed, 2);  // allocations on the way were failed, not passed by
  EXPECT_TRUE(fs::exists(dir / "one/two/three.txt"));
  fs::remove_all(dir);
}

}  // namespace
