#include "filter/notice.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <span>

#include "core/write_all.hpp"
#include "platform/platform.hpp"
#include "version.hpp"

namespace {

// The texts are Shift_JIS.  Literals are split where a hex escape would
// otherwise swallow the letter after it.

// LF, BEL, "　青空文庫からルビを取る FURIOFF　".
constexpr char banner[] =
    "\n\a\x81\x40\x90\xC2\x8B\xF3\x95\xB6\x8C\xC9\x82\xA9\x82\xE7\x83\x8B\x83\x72\x82\xF0"
    "\x8E\xE6\x82\xE9 FURIOFF\x81\x40";

// "Ver.1.0 ルビと注記を取り除くフィルタ", two LF.
constexpr char version_line[] =
    "Ver." FURIOFF_VERSION_SHORT
    " \x83\x8B\x83\x72\x82\xC6\x92\x8D\x8B\x4C\x82\xF0\x8E\xE6\x82\xE8\x8F\x9C\x82\xAD"
    "\x83\x74\x83\x42\x83\x8B\x83\x5E\n\n";

constexpr char ideographic_space[] = "\x81\x40";

constexpr char trailer[] = "\n\n ";

// One fixed-width row per notice_index, each padded with 0x00 to its width.
constexpr std::size_t row_width = 50;
constexpr char notice_rows[][row_width] = {
    // "使用法 : furioff 青空文庫ファイル名 [ret]"
    "\x8E\x67\x97\x70\x96\x40 : furioff \x90\xC2\x8B\xF3\x95\xB6\x8C\xC9\x83\x74\x83\x40\x83"
    "\x43\x83\x8B\x96\xBC [ret]",
    // "Error ： ファイルが開けません."
    "Error \x81\x46 \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8A\x4A\x82\xAF\x82\xDC\x82\xB9"
    "\x82\xF1.",
    // "Error ： ファイルが読めません."
    "Error \x81\x46 \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x93\xC7\x82\xDF\x82\xDC\x82\xB9"
    "\x82\xF1.",
    // "Error ： 出力に書き込めません."
    "Error \x81\x46 \x8F\x6F\x97\xCD\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9"
    "\x82\xF1.",
    // "Error ： 出力先が入力ファイルです."
    "Error \x81\x46 \x8F\x6F\x97\xCD\x90\xE6\x82\xAA\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43"
    "\x83\x8B\x82\xC5\x82\xB7.",
};
static_assert(std::size(notice_rows) ==
              static_cast<std::size_t>(notice_index::output_is_input) + 1);

// The bytes a piece takes once each LF is CR LF.
constexpr std::size_t written_length(const char* text) {
  std::size_t n = 0;
  for (const char* c = text; *c != '\0'; ++c)
    n += *c == '\n' ? 2 : 1;
  return n;
}

constexpr std::size_t line_room = 2 * row_width;
constexpr bool fits(const char* piece) {
  return written_length(piece) <= line_room;
}
constexpr bool every_piece_fits() {
  const std::initializer_list<const char*> pieces = {banner, version_line, ideographic_space,
                                                     trailer};
  return std::all_of(pieces.begin(), pieces.end(), fits) &&
         std::all_of(std::begin(notice_rows), std::end(notice_rows),
                     [](const char* row) { return fits(row); });
}
static_assert(every_piece_fits(), "a notice piece longer than put_text's line would be cut");

// Writes the bytes of TEXT before its first 0x00 in one write, each LF as
// CR LF, as an unbuffered text-mode standard error would.  A piece that
// fails does not keep the next from being tried.
void put_text(byte_sink& err, const char* text) {
  std::array<std::uint8_t, line_room> line{};
  std::size_t n = 0;
  for (const char* c = text; *c != '\0' && n + 2 <= line.size(); ++c) {
    if (*c == '\n')
      line[n++] = '\r';
    line[n++] = static_cast<std::uint8_t>(*c);
  }
  (void)write_all(err, std::span(line.data(), n));
}

}  // namespace

void write_notice(notice_index which, byte_sink& err) {
  const auto row = static_cast<std::size_t>(which);
  if (row >= std::size(notice_rows))
    std::abort();
  put_text(err, banner);
  put_text(err, version_line);
  put_text(err, ideographic_space);
  put_text(err, notice_rows[row]);
  put_text(err, trailer);
}

void print_notice(notice_index which) {
  write_notice(which, platform::standard_error());
}
