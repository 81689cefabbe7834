// The decoding tables against the C library's iconv, a decoder that shares
// nothing with the script that made them: every code page 932 code where
// the table takes code page 932, every JIS X 0213 code where it falls back,
// and every plane-row-cell.  (The script itself is run again by
// tests/decode_tables_check.sh.)  Only where iconv has both encodings.
#include "decoding/sjis_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/markup_bytes.hpp"
#include "decoding/utf8.hpp"

#if __has_include(<iconv.h>) && !defined(_WIN32)
#include <iconv.h>

namespace {

// What iconv makes of BYTES in ENCODING, as UTF-8; empty when it refuses.
class decoder {
 public:
  explicit decoder(const char* encoding) : cd_(iconv_open("UTF-8", encoding)) {}
  ~decoder() {
    if (ok())
      iconv_close(cd_);
  }
  decoder(const decoder&) = delete;
  decoder& operator=(const decoder&) = delete;
  [[nodiscard]] bool ok() const {
    // iconv's own failure value.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return cd_ != reinterpret_cast<iconv_t>(-1);
  }
  std::string operator()(std::string bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[32];
    char* in_p = bytes.data();
    std::size_t in_left = bytes.size();
    char* out_p = out;
    std::size_t out_left = sizeof out;
    if (iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0)
      return {};
    // A stateful decoder may hold a combining character back until the end.
    if (iconv(cd_, nullptr, nullptr, &out_p, &out_left) == static_cast<std::size_t>(-1))
      return {};
    return {out, static_cast<std::size_t>(out_p - out)};
  }

 private:
  iconv_t cd_;
};

std::string utf8_of(std::uint32_t value) {
  std::uint8_t buf[8];
  const std::size_t n = put_table_value(value, buf);
  return {reinterpret_cast<const char*>(buf), n};
}

// Where published mappings of JIS X 0213 differ and the table keeps its
// codec's choice: 0x81D4, 0x81D5 (1-2-54, 1-2-55) are ⦅ ⦆ there and the
// full-width ｟ ｠ in the C library's; 1-1-29 is ― (U+2015, as code page 932
// has it at 0x815C) there and — (U+2014) in the C library's.
constexpr unsigned known_variants[] = {0x81D4, 0x81D5};
constexpr unsigned known_cell_variants[][3] = {{1, 1, 29}, {1, 2, 54}, {1, 2, 55}};

// The lead bytes as the encoding defines them, written out here rather
// than taken from the program's own test of them.
std::vector<std::uint8_t> leads() {
  std::vector<std::uint8_t> v;
  for (unsigned b = 0x81; b <= 0xFC; ++b)
    if (b <= 0x9F || b >= 0xE0)
      v.push_back(static_cast<std::uint8_t>(b));
  return v;
}

TEST(sjis_tables, the_lead_byte_test_is_the_encodings) {
  const std::vector<std::uint8_t> want = leads();
  for (unsigned b = 0; b < 256; ++b)
    EXPECT_EQ(markup_bytes::is_lead(static_cast<std::uint8_t>(b)),
              std::binary_search(want.begin(), want.end(), static_cast<std::uint8_t>(b)))
        << std::hex << b;
}

TEST(sjis_tables, agree_with_iconv_on_every_code) {
  decoder cp932("CP932");
  decoder jis("SHIFT_JISX0213");
  if (!cp932.ok() || !jis.ok())
    GTEST_SKIP() << "this iconv has no CP932 or SHIFT_JISX0213";
  std::size_t from_cp932 = 0;
  std::size_t from_jis = 0;
  std::size_t mismatches = 0;
  for (const std::uint8_t lead : leads()) {
    for (unsigned t = sjis_first_trail; t <= sjis_last_trail; ++t) {
      const auto trail = static_cast<std::uint8_t>(t);
      if (!is_sjis_trail(trail))
        continue;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const std::uint32_t value = sjis_chars[sjis_index(lead, trail)];
      const std::string by_cp932 = cp932(code);
      const bool user_defined = lead >= 0xF0 && lead <= 0xF9;
      std::string want;
      if (!by_cp932.empty() && !user_defined) {
        want = by_cp932;
        ++from_cp932;
      } else {
        want = jis(code);
        from_jis += !want.empty();
      }
      const std::string got = value == 0 ? std::string() : utf8_of(value);
      const unsigned both = lead * 256u + t;
      if (std::find(std::begin(known_variants), std::end(known_variants), both) !=
          std::end(known_variants)) {
        EXPECT_NE(got, want) << "a known variant is the same now: take it off the list";
        continue;
      }
      if (got != want && ++mismatches <= 10)
        ADD_FAILURE() << std::hex << unsigned{lead} << " " << t << ": table " << got.size()
                      << " bytes, iconv " << want.size();
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // Both sides must have had something to say.
  EXPECT_GT(from_cp932, 7000u);
  EXPECT_GT(from_jis, 1000u);
}

TEST(sjis_tables, plane_row_cells_agree_with_iconv) {
  decoder euc("EUC-JISX0213");
  if (!euc.ok())
    GTEST_SKIP() << "this iconv has no EUC-JISX0213";
  std::size_t mismatches = 0;
  std::size_t assigned = 0;
  for (unsigned plane = 1; plane <= 2; ++plane) {
    for (unsigned row = 1; row <= 94; ++row) {
      for (unsigned cell = 1; cell <= 94; ++cell) {
        std::string code{static_cast<char>(0xA0 + row), static_cast<char>(0xA0 + cell)};
        if (plane == 2)
          code.insert(code.begin(), '\x8F');
        const std::uint32_t value = jisx0213_chars[((plane - 1) * 94 + row - 1) * 94 + cell - 1];
        const std::string want = euc(code);
        const std::string got = value == 0 ? std::string() : utf8_of(value);
        assigned += !got.empty();
        bool variant = false;
        for (const auto& v : known_cell_variants)
          variant = variant || (v[0] == plane && v[1] == row && v[2] == cell);
        if (variant) {
          EXPECT_NE(got, want) << "a known variant is the same now: take it off the list";
          continue;
        }
        if (got != want && ++mismatches <= 10)
          ADD_FAILURE() << plane << "-" << row << "-" << cell;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(assigned, 11000u);
}

}  // namespace
#endif
