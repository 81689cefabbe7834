// The exact filter's face in the C library.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "filter/markup_filter.hpp"
#include "library/api_guard.hpp"

// What one text carries from call to call. STAGED holds output that the caller had no room for,
// and it must go out before the filter makes any more, or the bytes would come out of order.
struct furioff_strip_ctx {
  markup_filter filter;
  staged_output staged;   // filtered, not yet written
  bool finished = false;  // the filter's end is settled: only STAGED is left
};

namespace {

// Input is filtered in pieces of this size, so that what waits for room
// stays small whatever the caller passes.
constexpr std::size_t piece = std::size_t{32} * 1024;

std::span<const std::uint8_t> rest_of(const furioff_in& in) {
  return {static_cast<const std::uint8_t*>(in.src) + in.pos, in.size - in.pos};
}

std::span<std::uint8_t> room_of(const furioff_out& out) {
  return {static_cast<std::uint8_t*>(out.dst) + out.pos, out.size - out.pos};
}

// Returns OK only once the input is used up and STAGED has gone out. On MORE, in.pos already
// counts the piece whose output is waiting in STAGED, so the caller goes on from there and must
// not pass that piece again.
int feed(furioff_strip_ctx& c, furioff_in& in, furioff_out& out) {
  for (;;) {
    if (!c.staged.flush(out))
      return FURIOFF_MORE;
    if (in.pos == in.size)
      return FURIOFF_OK;
    const std::span<const std::uint8_t> next = rest_of(in).first(std::min(piece, in.size - in.pos));
    const std::size_t most = markup_filter::max_output(next.size());
    // The filter writes straight into the caller's buffer only when the piece's worst case fits.
    // Otherwise the output goes through STAGED, so a buffer that holds the real, shorter result
    // still suffices.
    if (out.size - out.pos >= most) {
      out.pos += c.filter.feed(next, room_of(out));
    } else {
      c.staged.bytes.resize(most);
      c.staged.bytes.resize(c.filter.feed(next, c.staged.bytes));
    }
    in.pos += next.size();
  }
}

int finish(furioff_strip_ctx& c, furioff_out& out) {
  if (!c.staged.flush(out))
    return FURIOFF_MORE;
  // After a MORE the caller calls finish again. This flag keeps the filter's end from being
  // written twice, and later calls only flush.
  if (!c.finished) {
    c.staged.bytes.resize(2);
    c.staged.bytes.resize(c.filter.finish(c.staged.bytes));
    c.finished = true;
  }
  return c.staged.flush(out) ? FURIOFF_OK : FURIOFF_MORE;
}

}  // namespace

extern "C" size_t furioff_strip_bound(size_t n) {
  // Each piece may hold back a lead byte and a CR, and the end writes two.
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  // Keeps 2 * n + 4 from wrapping: with 64 bits, n = 2^63 - 2 would give 0, while 2^63 - 3 still
  // fits.
  if (n > (most - 4) / 2)
    return most;
  return 2 * n + 4;
}

extern "C" int furioff_strip(const void* in, size_t n, void* out, size_t cap, size_t* written) {
  if (written == nullptr || (in == nullptr && n != 0) || (out == nullptr && cap != 0))
    return FURIOFF_E_ARGUMENT;
  *written = 0;
  return guarded([&] {
    furioff_strip_ctx c;
    furioff_in i{in, n, 0};
    furioff_out o{out, cap, 0};
    // With a single buffer there is no second call, so MORE becomes an error. *written then stays
    // 0, although OUT may hold part of the result.
    if (feed(c, i, o) != FURIOFF_OK || finish(c, o) != FURIOFF_OK)
      return FURIOFF_E_ROOM;
    *written = o.pos;
    return FURIOFF_OK;
  });
}

extern "C" furioff_strip_ctx* furioff_strip_create(void) {
  return new (std::nothrow) furioff_strip_ctx();
}

extern "C" int furioff_strip_feed(furioff_strip_ctx* ctx, furioff_in* in, furioff_out* out) {
  if (ctx == nullptr || !valid(in) || !valid(out))
    return FURIOFF_E_ARGUMENT;
  if (ctx->finished)
    return FURIOFF_E_STATE;
  return guarded([&] { return feed(*ctx, *in, *out); });
}

extern "C" int furioff_strip_finish(furioff_strip_ctx* ctx, furioff_out* out) {
  if (ctx == nullptr || !valid(out))
    return FURIOFF_E_ARGUMENT;
  return guarded([&] { return finish(*ctx, *out); });
}

extern "C" void furioff_strip_reset(furioff_strip_ctx* ctx) {
  if (ctx == nullptr)
    return;
  ctx->filter = markup_filter();
  ctx->staged.clear();
  ctx->finished = false;
}

extern "C" void furioff_strip_free(furioff_strip_ctx* ctx) {
  delete ctx;
}
