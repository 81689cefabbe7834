/*
 * Writes from the front of the buffer and moves the remainder down, so room() regains what went
 * out.
 */
#include "core/gathered_output.hpp"

#include <cstring>

#include "core/write_all.hpp"

bool gathered_output::write(bool all) {
  // With 600 gathered and a unit of 256, 512 go and 88 stay.
  const std::size_t now = all || unit_ == 0 ? gathered_ : gathered_ - gathered_ % unit_;
  if (now == 0)
    return true;
  if (!write_all(sink_, buffer_.first(now)))
    return false;
  gathered_ -= now;
  std::memmove(buffer_.data(), buffer_.data() + now, gathered_);
  return true;
}
