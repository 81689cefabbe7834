#include "failing_new.hpp"

#include <cstdlib>
#include <new>

thread_local long allocations_left = -1;
std::atomic<long> shared_allocations_left{-1};

namespace {

// Whether this allocation is the one to fail: the one that takes the count
// from 0, and only that one.
bool fails(long& left) {
  if (left == 0) {
    left = -1;
    return true;
  }
  if (left > 0)
    --left;
  return false;
}

bool fails(std::atomic<long>& left) {
  long n = left.load(std::memory_order_relaxed);
  while (n >= 0)
    if (left.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
      return n == 0;
  return false;
}

void* allocate(std::size_t n) {
  if (fails(allocations_left) || fails(shared_allocations_left))
    throw std::bad_alloc();
  if (void* p = std::malloc(n != 0 ? n : 1))
    return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t /*size*/) noexcept {
  std::free(p);
}
