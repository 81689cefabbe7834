// Buffers placed flush against pages that cannot be touched, so that a
// vector load or store that crosses a buffer's edge faults at once.  A
// sanitizer sees byte accesses past an allocation, not a 32-byte load that
// starts inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class guarded_buffer {
 public:
  enum class flush { start, end };

  // SIZE usable bytes, their first byte right after a guard page (START) or
  // their last byte right before one (END).  The other side is guarded too.
  guarded_buffer(std::size_t size, flush where) : size_(size) {
    const std::size_t page = page_size();
    const std::size_t inner = (size + page - 1) / page * page + page * (size == 0 ? 1 : 0);
    total_ = inner + 2 * page;
#ifdef _WIN32
    base_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old;
    if (base_ == nullptr || !VirtualProtect(base_ + page, inner, PAGE_READWRITE, &old))
      std::abort();
#else
    void* p = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      std::abort();
    base_ = static_cast<std::uint8_t*>(p);
    if (mprotect(base_ + page, inner, PROT_READ | PROT_WRITE) != 0)
      std::abort();
#endif
    data_ = where == flush::start ? base_ + page : base_ + page + inner - size;
  }
  guarded_buffer(std::size_t size, flush where, std::string_view bytes)
      : guarded_buffer(size, where) {
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;
  ~guarded_buffer() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, total_);
#endif
  }

  std::span<std::uint8_t> span() {
    return {data_, size_};
  }

 private:
  static std::size_t page_size() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
  }

  std::size_t size_;
  std::size_t total_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};
