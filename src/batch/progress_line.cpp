/*
 * Redraws one line in place with carriage returns; shown_, the byte length of the last text, tells
 * draw() and clear() how much to blank out.
 */
#include "batch/progress_line.hpp"

#include <cstdio>

void progress_line::draw(std::size_t done, std::size_t all, std::uint64_t bytes,
                         const std::string& now) {
  if (!on_)
    return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double mb = static_cast<double>(bytes) / 1e6;
  char line[160];
  (void)std::snprintf(line, sizeof line, "%zu of %zu files, %.1f MB, %.1f MB/s", done, all, mb,
                      seconds > 0 ? mb / seconds : 0.0);
  std::string text = line;
  if (!now.empty())
    text += ", now " + now;
  // Long names are cut at a character's start, to fit a terminal.
  if (text.size() > 78) {
    // text[cut] is the first byte dropped; while it is a UTF-8 continuation byte, the cut moves
    // back.
    std::size_t cut = 78;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    text.resize(cut);
  }
  std::string out = "\r" + text;
  // After 60 bytes, a text of 50 gets 10 spaces over the old tail, then is drawn again to bring
  // the cursor back.
  if (text.size() < shown_)
    out += std::string(shown_ - text.size(), ' ') + "\r" + text;
  shown_ = text.size();
  say_(out);
}

void progress_line::clear() {
  if (on_ && shown_ != 0) {
    std::string blank(shown_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    say_(blank);
  }
  shown_ = 0;
}
