// The raw transfers both sides of the platform layer use; internal to it.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "core/byte_stream.hpp"

namespace platform::detail {

#ifdef _WIN32
int sys_read(int fd, void* buf, std::size_t n);
int sys_write(int fd, const void* buf, std::size_t n);
#else
ssize_t sys_read(int fd, void* buf, std::size_t n);
ssize_t sys_write(int fd, const void* buf, std::size_t n);
#endif
int sys_close(int fd);

// A transfer's count as an io_result: EINTR, and EAGAIN from a descriptor
// someone made non-blocking once it is ready, count as interrupted.
io_result to_result(long long n, int fd, bool writing);

}  // namespace platform::detail
