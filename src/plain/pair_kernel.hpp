// What a kernel of the converter's run of two-byte characters is, apart
// from the rest: the files built for one instruction set include this
// alone, so that nothing they emit stands in for code built for any
// processor.
#pragma once

#include <cstddef>
#include <cstdint>

// Most of a text is two-byte characters that need no decision and whose
// UTF-8 is three bytes (kana, kanji, full-width punctuation).  A kernel
// takes them many at a time.
//
// From P, with LEFT bytes readable, the characters of that kind up to the
// first that is not one, or fewer (none where LEFT is too short for a
// window); their UTF-8 written at OUT, three bytes each.  For a converter
// whose readings go: among them, a kernel may also take the ｜ and the
// readings (《 to the first 》 after it, every character between a pair),
// which go out as nothing; it may leave any of them to the caller, and
// never stops within one.
//
// SHORT_PAIRS is the converter's table of such characters: by the lead
// byte's row (its place among the lead bytes 0x81-0x9F and 0xE0-0xFC, in
// order; row 60, all zero, for any other byte) times 256, plus the trail
// byte; an entry holds the UTF-8 in its three low bytes and its length in
// the top byte, and is 0 for a character that needs a decision.
//
// OUT has room for three bytes for each of LEFT's: a step may write past
// what it returns, never past that.
// What a kernel knows of the table and of the markers, as a lane of 32
// bits holds a character (its lead byte lowest, its trail byte next); the
// converter checks them against its tables when it is compiled.
namespace pair_lanes {
inline constexpr int first_leads = 0x81;  // rows 0 to 30
inline constexpr int last_of_first_leads = 0x9F;
inline constexpr int second_leads = 0xE0;  // rows 31 to 59
inline constexpr int last_of_second_leads = 0xFC;
inline constexpr int second_leads_row = 31;
inline constexpr int no_row = 60;
inline constexpr int first_trail = 0x40;    // below it, among others, the line ends
inline constexpr int opener = 0x7381;       // 《
inline constexpr int base_marker = 0x6281;  // ｜
inline constexpr int closer = 0x7481;       // 》
}  // namespace pair_lanes

struct pair_run {
  std::size_t taken;    // bytes from P
  std::size_t written;  // bytes at OUT
};

struct pair_kernel {
  const char* name;
  std::size_t window;  // the bytes of a step, the fewest it takes anything of
  pair_run (*run)(const std::uint8_t* p, std::size_t left, const std::uint32_t* short_pairs,
                  std::uint8_t* out);
};

// The kernel for each instruction set where the processor has it, else
// null: its table entries gathered, or loaded one by one (what the
// programs use; pair_entries.hpp says why).
const pair_kernel* avx2_pair_kernel();
const pair_kernel* avx512_pair_kernel();
const pair_kernel* avx2_loads_pair_kernel();
const pair_kernel* avx512_loads_pair_kernel();
