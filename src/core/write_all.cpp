/*
 * Pushes a span through a sink one partial write after another, until nothing is left or the sink
 * fails.
 */
#include "core/write_all.hpp"

bool byte_sink::write_owned(std::vector<std::uint8_t>&& chunk) {
  return write_all(*this, chunk);
}

bool write_all(byte_sink& sink, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const io_result put = sink.write_some(bytes);
    switch (put.status) {
      case io_status::ok:
        // A sink that takes nothing would have us spin for ever.
        if (put.count == 0 || put.count > bytes.size())
          return false;
        // The check above bounds the count, as subspan() past the end is undefined.
        bytes = bytes.subspan(put.count);
        break;
      case io_status::interrupted:
        break;
      case io_status::failed:
        return false;
    }
  }
  return true;
}
