#include "ruby_filter.hpp"

#include <array>
#include <cstdlib>

namespace {

// How a byte met at the start of a character is treated.
enum class byte_class : std::uint8_t {
  ascii,   // 0x00-0x7E: written even inside a region
  single,  // any other byte that stands alone: dropped inside a region
  lead,    // opens a two-byte character; the next byte is its partner
};

constexpr std::array<byte_class, 256> byte_classes = [] {
  std::array<byte_class, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    if (b < 0x7F)
      table[b] = byte_class::ascii;
    else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
      table[b] = byte_class::lead;
    else
      table[b] = byte_class::single;
  }
  return table;
}();

// All five markers share the lead byte 0x81; these are their second bytes.
constexpr std::uint8_t marker_lead = 0x81;
constexpr std::uint8_t base_marker = 0x62;     // ｜
constexpr std::uint8_t reading_opener = 0x73;  // 《
constexpr std::uint8_t reading_closer = 0x74;  // 》
constexpr std::uint8_t note_opener = 0x6D;     // ［
constexpr std::uint8_t note_closer = 0x6E;     // ］

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t end_of_text = 0x1A;

// The markup state while a call runs, kept apart from the object so that the
// compiler can hold it in registers: the output bytes cannot alias it.
struct markup_state {
  bool skip;
  bool holding;
  std::uint8_t held;
};

// Writes one byte as the output file receives it.
inline std::uint8_t* put(std::uint8_t b, std::uint8_t* out) {
  if (b == lf)
    *out++ = cr;
  *out++ = b;
  return out;
}

inline std::uint8_t* take_pair(markup_state& s, std::uint8_t lead, std::uint8_t trail,
                               std::uint8_t* out) {
  if (lead == marker_lead) {
    switch (trail) {
      case base_marker:
        return out;
      case reading_opener:
      case note_opener:
        s.skip = true;
        return out;
      case reading_closer:
      case note_closer:
        // Outside a region a closer is ordinary text.
        if (s.skip) {
          s.skip = false;
          return out;
        }
        break;
      default:
        break;
    }
  }
  if (!s.skip) {
    *out++ = lead;
    out = put(trail, out);
  }
  return out;
}

// Takes one byte of text as the markup rules see it, line ends as one LF.
inline std::uint8_t* take(markup_state& s, std::uint8_t b, std::uint8_t* out) {
  if (s.holding) {
    s.holding = false;
    return take_pair(s, s.held, b, out);
  }
  switch (byte_classes[b]) {
    case byte_class::ascii:
      return put(b, out);
    case byte_class::single:
      if (!s.skip)
        *out++ = b;
      return out;
    case byte_class::lead:
      s.held = b;
      s.holding = true;
      return out;
  }
  return out;
}

// Takes the CR that ended the last input, with P the first byte of this
// one: together with an LF there they are one line end.
inline const std::uint8_t* take_pending_cr(markup_state& s, const std::uint8_t* p,
                                           std::uint8_t*& out) {
  if (*p == lf) {
    out = take(s, lf, out);
    return p + 1;
  }
  out = take(s, cr, out);
  return p;
}

}  // namespace

bool kernel_available(filter_kernel kernel) {
  switch (kernel) {
    case filter_kernel::scalar:
      return true;
    case filter_kernel::sse2:
      return sse2_scan_kernels() != nullptr;
    case filter_kernel::avx2:
      return avx2_scan_kernels() != nullptr;
  }
  return false;
}

filter_kernel best_kernel() {
  if (kernel_available(filter_kernel::avx2))
    return filter_kernel::avx2;
  if (kernel_available(filter_kernel::sse2))
    return filter_kernel::sse2;
  return filter_kernel::scalar;
}

ruby_filter::ruby_filter(filter_kernel kernel)
    : scans_(kernel == filter_kernel::avx2   ? avx2_scan_kernels()
             : kernel == filter_kernel::sse2 ? sse2_scan_kernels()
                                             : nullptr) {
  if (kernel != filter_kernel::scalar && scans_ == nullptr)
    std::abort();
}

std::size_t ruby_filter::feed(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  // Checked in every build: a short OUT would be written past its end.
  if (out.size() < max_output(in.size()))
    std::abort();
  if (ended_)
    return 0;

  const std::uint8_t* const begin = in.data();
  const std::uint8_t* const end = begin + in.size();
  const std::uint8_t* p = begin;
  std::uint8_t* o = out.data();
  markup_state s{skip_, holding_, held_};

  if (pending_cr_ && p != end) {
    pending_cr_ = false;
    p = take_pending_cr(s, p, o);
  }

  while (p != end) {
    // Where nothing is held, a vector scan can take the text up to the next
    // byte that needs a decision.  It looks one byte back, so not at BEGIN.
    if (scans_ != nullptr && !s.holding && p != begin &&
        end - p > static_cast<std::ptrdiff_t>(scans_->width)) {
      const scan_result r = scans_->scan(p, end, o, s.skip);
      p = r.in;
      o = r.out;
      if (r.held) {
        s.holding = true;
        s.held = p[-1];
      }
      if (p == end)
        break;
    }

    const std::uint8_t b = *p;
    if (b == end_of_text) {
      ended_ = true;
      break;
    }
    if (b == cr) {
      if (p + 1 == end) {
        pending_cr_ = true;  // the next block says whether an LF follows
        break;
      }
      if (p[1] == lf) {
        p += 2;
        o = take(s, lf, o);
        continue;
      }
    }
    ++p;
    o = take(s, b, o);
  }

  skip_ = s.skip;
  holding_ = s.holding;
  held_ = s.held;
  return static_cast<std::size_t>(o - out.data());
}

std::size_t ruby_filter::finish(std::span<std::uint8_t> out) {
  if (out.size() < 2)
    std::abort();

  markup_state s{skip_, holding_, held_};
  std::uint8_t* o = out.data();
  if (pending_cr_)
    o = take(s, cr, o);
  if (s.holding && !s.skip)
    *o++ = s.held;
  skip_ = holding_ = pending_cr_ = ended_ = false;
  held_ = 0;
  return static_cast<std::size_t>(o - out.data());
}
