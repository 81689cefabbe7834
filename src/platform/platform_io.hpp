// The raw transfers both sides of the platform layer use; internal to it.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "core/byte_stream.hpp"
#include "platform/platform.hpp"

namespace platform::detail {

// The most one read or write asks for: the Windows C runtime counts in
// unsigned int and returns int.
inline constexpr std::size_t max_transfer = std::size_t{1} << 30;

#ifdef _WIN32
int sys_read(int fd, void* buf, std::size_t n);
int sys_write(int fd, const void* buf, std::size_t n);
int sys_open(const wchar_t* path);
#else
ssize_t sys_read(int fd, void* buf, std::size_t n);
ssize_t sys_write(int fd, const void* buf, std::size_t n);
int sys_open(const char* path);
#endif
int sys_close(int fd);
// Reads up to N bytes at OFFSET without moving the file's position (pread);
// the count, 0 at the end, or -1 with errno.
std::int64_t sys_read_at(int fd, void* buf, std::size_t n, std::uint64_t offset);
// What FD is, as far as opening a file for input needs to know: a folder
// (which some systems open but cannot read), a regular file (whose reads
// never wait on another process), or something else.
enum class descriptor_kind { folder, regular_file, other };
// SIZE: a regular file's size.
descriptor_kind kind_of_descriptor(int fd, std::uint64_t& size);

// After EAGAIN from a descriptor that someone else made non-blocking:
// waits until it can take (or give) bytes.  False if it cannot be waited on.
bool wait_until_ready(int fd, bool for_writing);

// Before writing N bytes to FD: where N is big, FD a regular file at its
// own offset (not appending) and its file system one where that was
// measured to pay, asks for the space of those bytes, keeping the file's
// size.  errno is kept.
inline constexpr std::size_t write_space_from = std::size_t{256} << 10;
void reserve_write_space(int fd, std::size_t n, write_space& space);
// A write of BYTES to FD as write(2) makes it, its space asked for first,
// SPACE then following where the next write lands.
io_result write_to(int fd, std::span<const std::uint8_t> bytes, write_space& space);

// A transfer's count as an io_result: EINTR, and EAGAIN from a descriptor
// someone made non-blocking once it is ready, count as interrupted.
io_result to_result(long long n, int fd, bool writing);

// What usable_processors() says, asked of the system now: the calling
// thread's affinity, on Linux within its cgroup's quota.
unsigned processors_allowed_now();

// Asks for the N bytes at P, aligned to big_buffer_alignment, to be given
// huge pages where the system has them; advice only.
void advise_huge_pages(void* p, std::size_t n);

}  // namespace platform::detail
