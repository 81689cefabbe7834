/*
 * On Linux, checks that disk space for a big write is taken ahead of the write, at the
 * descriptor's own offset, without changing the file's size or errno. It then checks which
 * descriptors and sizes are passed over, and that a sink writing chunks of mixed sizes leaves no
 * surplus space behind. Each test works on a scratch file of its own, whose allocated blocks are
 * the evidence. Tests that depend on those blocks skip unless the temporary folder is on ext4, and
 * other systems get a single skipped test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/write_all.hpp"
#include "platform/platform.hpp"
#include "platform/platform_io.hpp"

#ifdef __linux__
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace {

#ifdef __linux__

using platform::write_space;

// A file of its own in the temporary folder, removed at the end.
struct scratch_file {
  explicit scratch_file(int extra_flags = 0) {
    // The process id keeps parallel runs apart, and the counter keeps apart the files of one run.
    path = std::filesystem::temp_directory_path() /
           ("furioff-space-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, 0600);
  }
  ~scratch_file() {
    if (fd >= 0)
      ::close(fd);
    std::error_code ignored;
    // The overload with an error code does not throw, which a destructor must not do.
    std::filesystem::remove(path, ignored);
  }
  bool on_ext4() const {
    struct statfs fs;
    return fd >= 0 && ::fstatfs(fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC;
  }
  // Synced first, because ext4 may put off allocating blocks until data is written back, and
  // st_blocks could then be too low.
  struct stat state() const {
    struct stat st {};
    (void)::fsync(fd);
    (void)::fstat(fd, &st);
    return st;
  }
  // Reads with pread, so the descriptor's offset, where the next write lands, stays put. A failed
  // read gives an empty vector.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> all(static_cast<std::size_t>(state().st_size));
    const ssize_t n = ::pread(fd, all.data(), all.size(), 0);
    all.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return all;
  }
  static inline int made = 0;
  std::filesystem::path path;
  int fd = -1;
};

// st_blocks counts units of 512 bytes, whatever st_blksize says.
std::uint64_t allocated(const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

constexpr std::size_t big = platform::detail::write_space_from;

// A macro and not a function, since ASSERT_GE and GTEST_SKIP return from the function they stand
// in, which has to be the test itself.
#define SKIP_UNLESS_EXT4(file)                                             \
  do {                                                                     \
    ASSERT_GE((file).fd, 0);                                               \
    if (!(file).on_ext4())                                                 \
      GTEST_SKIP() << "the temporary folder is not on ext4, the one file " \
                      "system space is asked of";                          \
  } while (0)

TEST(write_space, a_big_write_s_space_is_taken_where_it_lands_keeping_the_size) {
  scratch_file file;
  SKIP_UNLESS_EXT4(file);
  ASSERT_EQ(::pwrite(file.fd, "head", 4, 0), 4);
  // pwrite leaves the offset at 0, so it is moved past the four bytes by hand.
  ASSERT_EQ(::lseek(file.fd, 4, SEEK_SET), 4);

  write_space space;
  errno = 1234;
  platform::detail::reserve_write_space(file.fd, 4 * big, space);
  EXPECT_EQ(errno, 1234);
  EXPECT_EQ(space.state, write_space::use::yes);
  EXPECT_EQ(space.offset, 4u);
  const struct stat st = file.state();
  EXPECT_EQ(st.st_size, 4);
  EXPECT_GE(allocated(st), 4 * big);
  EXPECT_EQ(file.bytes(), (std::vector<std::uint8_t>{'h', 'e', 'a', 'd'}));

  // Refused (a descriptor opened for reading only), the write that
  // follows still sees the errno it would have.
  const int reading = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reading, 0);
  write_space refused;
  errno = 1234;
  platform::detail::reserve_write_space(reading, big, refused);
  EXPECT_EQ(errno, 1234);
  ::close(reading);
}

TEST(write_space, small_writes_appending_descriptors_and_pipes_are_not_asked_for) {
  {
    scratch_file file;
    SKIP_UNLESS_EXT4(file);
    write_space space;
    // One byte under the threshold leaves the question open, where the append and pipe cases below
    // settle it as no.
    platform::detail::reserve_write_space(file.fd, big - 1, space);
    EXPECT_EQ(space.state, write_space::use::not_yet_known);
    EXPECT_EQ(allocated(file.state()), 0u);
  }
  {
    scratch_file file(O_APPEND);
    SKIP_UNLESS_EXT4(file);
    write_space space;
    platform::detail::reserve_write_space(file.fd, big, space);
    EXPECT_EQ(space.state, write_space::use::no);
    EXPECT_EQ(allocated(file.state()), 0u);
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  write_space space;
  platform::detail::reserve_write_space(ends[1], big, space);
  EXPECT_EQ(space.state, write_space::use::no);
  ::close(ends[0]);
  ::close(ends[1]);
}

// The space asked for follows the writes: none is taken in a hole before
// where the sink began, and none is left past the end.
TEST(write_space, a_sink_s_writes_keep_their_bytes_and_leave_no_space_outside_them) {
  scratch_file file;
  SKIP_UNLESS_EXT4(file);
  constexpr off_t hole = 4 << 20;
  // ftruncate gives the hole a size but no blocks, so whatever is allocated later comes from the
  // sink's writes.
  ASSERT_EQ(::ftruncate(file.fd, hole), 0);
  ASSERT_EQ(::lseek(file.fd, hole, SEEK_SET), hole);

  std::vector<std::uint8_t> written;
  {
    // The sink's scope closes before the file is measured, so its destructor has run by then.
    platform::descriptor_sink sink(file.fd);
    // The odd 17 bytes make the later writes start off a block boundary.
    for (const std::size_t n : {big + 17, std::size_t{100}, 3 * big, big, std::size_t{1}}) {
      std::vector<std::uint8_t> chunk(n);
      for (std::size_t i = 0; i < n; ++i)
        chunk[i] = static_cast<std::uint8_t>(written.size() + i * 7);
      ASSERT_TRUE(write_all(sink, chunk));
      written.insert(written.end(), chunk.begin(), chunk.end());
    }
  }
  const struct stat st = file.state();
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), hole + written.size());
  const auto block = static_cast<std::uint64_t>(st.st_blksize);
  // The bytes rounded up to whole blocks, plus one block: with blocks of 4096, 10000 bytes may
  // take 16384, which is 12288 and 4096 more.
  EXPECT_LE(allocated(st), (written.size() + 2 * block - 1) / block * block);
  const std::vector<std::uint8_t> all = file.bytes();
  ASSERT_EQ(all.size(), hole + written.size());
  EXPECT_EQ(std::vector<std::uint8_t>(all.begin() + hole, all.end()), written);
}

// A run writes a regular file from one thread in whole units; anything
// else it may write from two.
TEST(descriptor_sink, tells_a_regular_file_from_a_pipe_and_a_device) {
  scratch_file file;
  ASSERT_GE(file.fd, 0);
  EXPECT_TRUE(platform::descriptor_sink(file.fd).is_regular_file());
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(platform::descriptor_sink(ends[1]).is_regular_file());
  ::close(ends[0]);
  ::close(ends[1]);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(platform::descriptor_sink(null).is_regular_file());
  ::close(null);
  // A descriptor that is not open counts as not regular.
  EXPECT_FALSE(platform::descriptor_sink(-1).is_regular_file());
}

#else

TEST(write_space, a_big_write_s_space_is_taken_where_it_lands_keeping_the_size) {
  GTEST_SKIP() << "space for writes is asked for on Linux only";
}

#endif

}  // namespace
