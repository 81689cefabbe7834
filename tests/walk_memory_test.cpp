// A walk of a folder on several threads when memory runs out at any
// allocation, on any of them: it gives the jobs it gives with memory, or
// fails with bad_alloc, which the program reports; it never hangs and never
// ends the program, and the sanitizer build holds it to leaving nothing
// allocated.  A program of its own: it replaces operator new
// (failing_new.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch/job_list.hpp"
#include "failing_new.hpp"
#include "job_places.hpp"

namespace {

namespace fs = std::filesystem;

TEST(folder_walk, out_of_memory_on_any_thread_fails_the_walk_or_changes_nothing) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("furioff-walk-memory-test-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Wide enough for every helper to list, deep enough that the walk is read
  // while it goes on.
  for (int shelf = 0; shelf < 8; ++shelf)
    for (int book = 0; book < 3; ++book) {
      const fs::path folder = dir / std::to_string(shelf) / "files" / std::to_string(book);
      fs::create_directories(folder);
      std::ofstream(folder / "t.txt") << "a\n";
    }
  std::ofstream(dir / "x.txt") << "a\n";
  const auto walk = [&] {
    bool failed = false;
    return make_jobs(
        {{false, dir}}, std::nullopt, [](const std::string&) {}, failed, 4);
  };
  const std::vector<std::string> want = places(walk());
  ASSERT_EQ(want.size(), 25u);
  bool whole = false;  // a walk with no allocation failed: so would all after it
  long failed = 0;
  for (long n = 0; n < 100000 && !whole; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    std::optional<std::vector<job>> jobs;
    shared_allocations_left = n;
    try {
      jobs = walk();
    } catch (const std::bad_alloc&) {
      ++failed;
    }
    whole = shared_allocations_left.exchange(-1) >= 0;
    if (jobs) {
      EXPECT_EQ(places(*jobs), want);
    }
  }
  EXPECT_TRUE(whole);
  EXPECT_GT(failed, 100);  // allocations on the way were failed, not passed by
  fs::remove_all(dir);
}

}  // namespace
