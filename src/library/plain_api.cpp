// The plain converter's face in the C library.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "decoding/encoding_detection.hpp"
#include "library/api_guard.hpp"
#include "library/plain_settings.hpp"
#include "plain/plain_stream.hpp"
#include "plain/pushed_conversion.hpp"

namespace {

// The report's fields of the struct's first version, which every caller
// has.
constexpr std::size_t first_report_size = offsetof(furioff_plain_report, mismatch) + sizeof(int);

int encoding_code(text_encoding e) {
  switch (e) {
    case text_encoding::utf8:
      return FURIOFF_ENC_UTF8;
    case text_encoding::utf16:
      return FURIOFF_ENC_UTF16;
    default:
      return FURIOFF_ENC_SJIS;
  }
}

// Fills the caller's REPORT, as many fields as its struct has; returns
// whether the text cannot be in the encoding it was read as.
bool fill_report(const pushed_conversion& c, furioff_plain_report* report) {
  const plain_report& r = c.report();
  const unicode_decoder& d = c.decoding();
  const encoding_found found = d.told() ? d.found() : encoding_found{};
  const bool mismatch = !encoding_mismatch(found, d.tally(), r.nuls, r.first_nul_line).empty();
  if (report == nullptr || report->size < first_report_size)
    return mismatch;
  furioff_plain_report full{};
  full.size = sizeof full;
  full.encoding = encoding_code(found.encoding);
  full.big_endian = found.big_endian ? 1 : 0;
  full.replaced = r.replaced;
  full.first_replaced_line = r.first_replaced_line;
  full.unclosed = r.unclosed_count;
  for (const plain_report::unclosed_opener& u : r.unclosed) {
    std::uint64_t& first =
        u.reading ? full.first_unclosed_reading_line : full.first_unclosed_note_line;
    if (first == 0)
      first = u.line;
  }
  full.readings = r.readings;
  full.readings_without_base = r.readings - r.readings_with_base;
  full.first_baseless_line = r.first_baseless_line;
  full.nuls = r.nuls;
  full.first_nul_line = r.first_nul_line;
  full.mismatch = mismatch ? 1 : 0;
  const std::size_t size = std::min(report->size, sizeof full);
  std::memcpy(report, &full, size);
  report->size = size;
  return mismatch;
}

}  // namespace

struct furioff_plain_ctx {
  explicit furioff_plain_ctx(const plain_settings& s) : conversion(s.options, s.from) {}
  pushed_conversion conversion;
  staged_output staged;   // converted, not yet written
  bool finished = false;  // the text's end is settled: only STAGED is left
};

namespace {

// Input is converted in pieces of this size, so that what waits for room
// stays within a few blocks whatever the caller passes.
constexpr std::size_t piece = std::size_t{64} * 1024;

// The caller's room that is left, for the converter to write into where
// nothing is staged: a copy less for a caller with room to spare.
direct_output in_place(furioff_plain_ctx& c, const furioff_out& out) {
  return {std::span(static_cast<std::uint8_t*>(out.dst) + out.pos, out.size - out.pos), 0,
          c.staged.bytes};
}

int feed(furioff_plain_ctx& c, furioff_in& in, furioff_out& out) {
  for (;;) {
    if (!c.staged.flush(out))
      return FURIOFF_MORE;
    if (in.pos == in.size)
      return FURIOFF_OK;
    // With room for the most the rest can give, and bytes converted as they
    // are, the rest goes in one push, from the caller's bytes straight into
    // the caller's room: nothing is staged, and nothing copied.
    const std::size_t rest = in.size - in.pos;
    const std::size_t n =
        c.conversion.converts_in_place() && out.size - out.pos >= furioff_plain_bound(rest, nullptr)
            ? rest
            : std::min(piece, rest);
    direct_output to = in_place(c, out);
    c.conversion.push(std::span(static_cast<const std::uint8_t*>(in.src) + in.pos, n), to);
    out.pos += to.pos;
    in.pos += n;
  }
}

int finish(furioff_plain_ctx& c, furioff_out& out, furioff_plain_report* report) {
  if (!c.staged.flush(out))
    return FURIOFF_MORE;
  if (!c.finished) {
    direct_output to = in_place(c, out);
    c.conversion.finish(to);
    out.pos += to.pos;
    c.finished = true;
  }
  if (!c.staged.flush(out))
    return FURIOFF_MORE;
  return fill_report(c.conversion, report) ? FURIOFF_E_INPUT : FURIOFF_OK;
}

}  // namespace

extern "C" void furioff_plain_options_init(furioff_plain_options* o) {
  if (o == nullptr)
    return;
  *o = {};
  o->size = sizeof *o;
  o->ruby = FURIOFF_RUBY_DROP;
  o->gaiji = FURIOFF_GAIJI_KEEP;
  o->encoding = FURIOFF_ENC_AUTO;
}

extern "C" size_t furioff_plain_bound(size_t n, const furioff_plain_options* /*o*/) {
  // A byte in gives three at the most (a half-width kana or a byte no
  // table assigns, as three bytes of UTF-8; a line end as CR LF, a reading's
  // brackets as parentheses, the repetition marks as two characters, all
  // less); each block the converter takes may add a few more.
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  const std::size_t blocks = n / plain_block_size + 2;
  if (n > (most - 16 * blocks) / 3)
    return most;
  return 3 * n + 16 * blocks;
}

extern "C" int furioff_plain(const void* in, size_t n, void* out, size_t cap, size_t* written,
                             const furioff_plain_options* o, furioff_plain_report* report) {
  if (written == nullptr || (in == nullptr && n != 0) || (out == nullptr && cap != 0))
    return FURIOFF_E_ARGUMENT;
  *written = 0;
  const std::optional<plain_settings> s = plain_settings_of(o);
  if (!s)
    return FURIOFF_E_OPTIONS;
  return guarded([&] {
    furioff_plain_ctx c(*s);
    furioff_in i{in, n, 0};
    furioff_out to{out, cap, 0};
    if (feed(c, i, to) != FURIOFF_OK)
      return FURIOFF_E_ROOM;
    const int status = finish(c, to, report);
    if (status == FURIOFF_MORE)
      return FURIOFF_E_ROOM;
    *written = to.pos;
    return status;
  });
}

extern "C" furioff_plain_ctx* furioff_plain_create(const furioff_plain_options* o) {
  const std::optional<plain_settings> s = plain_settings_of(o);
  if (!s)
    return nullptr;
  return new (std::nothrow) furioff_plain_ctx(*s);
}

extern "C" int furioff_plain_feed(furioff_plain_ctx* ctx, furioff_in* in, furioff_out* out) {
  if (ctx == nullptr || !valid(in) || !valid(out))
    return FURIOFF_E_ARGUMENT;
  if (ctx->finished)
    return FURIOFF_E_STATE;
  return guarded([&] { return feed(*ctx, *in, *out); });
}

extern "C" int furioff_plain_finish(furioff_plain_ctx* ctx, furioff_out* out,
                                    furioff_plain_report* report) {
  if (ctx == nullptr || !valid(out))
    return FURIOFF_E_ARGUMENT;
  return guarded([&] { return finish(*ctx, *out, report); });
}

extern "C" void furioff_plain_reset(furioff_plain_ctx* ctx) {
  if (ctx == nullptr)
    return;
  ctx->conversion.reset();
  ctx->staged.clear();
  ctx->finished = false;
}

extern "C" void furioff_plain_free(furioff_plain_ctx* ctx) {
  delete ctx;
}
