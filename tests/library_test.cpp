// libfurioff's C API, as its callers use it: one shot and streaming give
// the same bytes, whatever the chunks and the output room; errors are
// statuses; the structs' size rule holds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "furioff/furioff.h"
#include "random_text.hpp"
#include "sjis.hpp"

namespace {

std::string strip_once(const std::string& in) {
  std::string out(furioff_strip_bound(in.size()), '\0');
  std::size_t written = 0;
  EXPECT_EQ(furioff_strip(in.data(), in.size(), out.data(), out.size(), &written), FURIOFF_OK);
  out.resize(written);
  return out;
}

std::string plain_once(const std::string& in, const furioff_plain_options& o,
                       furioff_plain_report* report = nullptr, int want = FURIOFF_OK) {
  std::string out(furioff_plain_bound(in.size(), &o), '\0');
  std::size_t written = 0;
  EXPECT_EQ(furioff_plain(in.data(), in.size(), out.data(), out.size(), &written, &o, report),
            want);
  out.resize(written);
  return out;
}

// IN fed in random chunks (1 byte up to MOST) into random output room,
// each call's status checked against what is left.
template <typename Feed, typename Finish>
std::string streamed(const std::string& in, std::mt19937& rng, std::size_t most, Feed feed,
                     Finish finish) {
  std::string out;
  std::vector<char> room(most + 1);
  std::size_t at = 0;
  std::uniform_int_distribution<std::size_t> size(1, most);
  while (at < in.size()) {
    const std::size_t n = std::min(size(rng), in.size() - at);
    furioff_in i{in.data() + at, n, 0};
    int status = FURIOFF_MORE;
    while (status == FURIOFF_MORE) {
      furioff_out o{room.data(), std::min(size(rng), room.size()), 0};
      status = feed(&i, &o);
      out.append(room.data(), o.pos);
      EXPECT_TRUE(status == FURIOFF_OK || status == FURIOFF_MORE) << furioff_status_name(status);
      if (status == FURIOFF_OK) {
        EXPECT_EQ(i.pos, i.size);
      }
      if (status == FURIOFF_MORE) {
        EXPECT_EQ(o.pos, o.size);
      }
    }
    at += n;
  }
  int status = FURIOFF_MORE;
  while (status == FURIOFF_MORE) {
    furioff_out o{room.data(), std::min(size(rng), room.size()), 0};
    status = finish(&o);
    out.append(room.data(), o.pos);
  }
  EXPECT_EQ(status, FURIOFF_OK) << furioff_status_name(status);
  return out;
}

const furioff_plain_options defaults = [] {
  furioff_plain_options o;
  furioff_plain_options_init(&o);
  return o;
}();

TEST(library, strip_gives_the_same_bytes_in_one_shot_and_in_any_chunks) {
  std::mt19937 rng(7);
  furioff_strip_ctx* ctx = furioff_strip_create();
  ASSERT_NE(ctx, nullptr);
  for (int round = 0; round < 200; ++round) {
    const std::string text = random_text(rng, 1 + rng() % 3000);
    const std::string once = strip_once(text);
    for (const std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      furioff_strip_reset(ctx);
      const std::string got = streamed(
          text, rng, most,
          [&](furioff_in* i, furioff_out* o) { return furioff_strip_feed(ctx, i, o); },
          [&](furioff_out* o) { return furioff_strip_finish(ctx, o); });
      ASSERT_EQ(got, once) << "round " << round << ", chunks up to " << most;
    }
  }
  furioff_strip_free(ctx);
}

TEST(library, strip_takes_the_markup_out) {
  EXPECT_EQ(strip_once(KAN JI OPEN KA CLOSE "\n" BAR KAN), KAN JI "\r\n" KAN);
  EXPECT_EQ(strip_once(""), "");
}

TEST(library, plain_gives_the_same_bytes_in_one_shot_and_in_any_chunks) {
  std::mt19937 rng(11);
  const int rubies[] = {FURIOFF_RUBY_DROP, FURIOFF_RUBY_PAREN, FURIOFF_RUBY_READING};
  for (int round = 0; round < 120; ++round) {
    furioff_plain_options o = defaults;
    o.ruby = rubies[round % 3];
    o.body = round % 5 == 0;
    o.crlf = round % 7 == 0;
    o.encoding = round % 4 == 0 ? FURIOFF_ENC_SJIS : FURIOFF_ENC_AUTO;
    std::string text = random_text(rng, 1 + rng() % 3000);
    std::erase(text, '\0');  // a NUL makes the text not Shift_JIS, a case of its own
    const std::string once = plain_once(text, o);
    furioff_plain_ctx* ctx = furioff_plain_create(&o);
    ASSERT_NE(ctx, nullptr);
    for (const std::size_t most : {std::size_t{1}, std::size_t{5}, std::size_t{70000}}) {
      furioff_plain_reset(ctx);
      const std::string got = streamed(
          text, rng, most,
          [&](furioff_in* i, furioff_out* out) { return furioff_plain_feed(ctx, i, out); },
          [&](furioff_out* out) { return furioff_plain_finish(ctx, out, nullptr); });
      ASSERT_EQ(got, once) << "round " << round << ", chunks up to " << most;
    }
    furioff_plain_free(ctx);
  }
}

// A text of many blocks whose every byte gives three (half-width kana),
// in lines of most of a block, in a room of furioff_plain_bound(): written
// in place, a step a line, every line in order, in one shot and in one
// feed.
TEST(library, plain_of_many_blocks_in_a_room_of_the_bound_gives_every_line_in_order) {
  constexpr std::size_t line = std::size_t{150} * 1024;
  std::string text;
  std::string want;
  for (int i = 0; i < 9; ++i) {
    text += std::string(line, '\xB1') + "\r\n";  // ｱ
    for (std::size_t k = 0; k < line; ++k)
      want += "\xEF\xBD\xB1";
    want += '\n';
  }
  text += "\xB2\r\n";  // ｲ
  want += "\xEF\xBD\xB2\n";
  EXPECT_EQ(plain_once(text, defaults), want);
  // And through the streaming calls, with all of the text in one feed.
  furioff_plain_ctx* ctx = furioff_plain_create(&defaults);
  ASSERT_NE(ctx, nullptr);
  std::string room(furioff_plain_bound(text.size(), &defaults), '\0');
  furioff_in in{text.data(), text.size(), 0};
  furioff_out out{room.data(), room.size(), 0};
  ASSERT_EQ(furioff_plain_feed(ctx, &in, &out), FURIOFF_OK);
  ASSERT_EQ(furioff_plain_finish(ctx, &out, nullptr), FURIOFF_OK);
  EXPECT_EQ(room.substr(0, out.pos), want);
  furioff_plain_free(ctx);
}

TEST(library, plain_converts_and_reports_as_the_command_does) {
  furioff_plain_options o = defaults;
  furioff_plain_report r{};
  r.size = sizeof r;
  EXPECT_EQ(plain_once(KAN JI OPEN KA N_ JI2 CLOSE "\r\n" OPEN "\r\n\x80", o, &r),
            "漢字\n《\n\uFFFD");
  EXPECT_EQ(r.encoding, FURIOFF_ENC_SJIS);
  EXPECT_EQ(r.replaced, 1u);
  EXPECT_EQ(r.first_replaced_line, 3u);
  EXPECT_EQ(r.unclosed, 1u);
  EXPECT_EQ(r.first_unclosed_reading_line, 2u);
  EXPECT_EQ(r.first_unclosed_note_line, 0u);
  EXPECT_EQ(r.mismatch, 0);
  o.ruby = FURIOFF_RUBY_PAREN;
  EXPECT_EQ(plain_once(BAR KAN JI OPEN KA N_ JI2 CLOSE, o, &r), "漢字（かんじ）");
  EXPECT_EQ(r.readings, 1u);
  EXPECT_EQ(r.readings_without_base, 0u);
  // --body: a legend that never closes is text, written at the end.
  o = defaults;
  o.body = 1;
  EXPECT_EQ(plain_once("\x91\xe8\r\n-----\r\n\x83\x65\x83\x4c\x83\x58\x83\x67\x92\x86\x82\xc9"
                       "\x8c\xbb\x82\xea\x82\xe9\x8b\x4c\x8d\x86\r\n",
                       o),
            "題\n-----\nテキスト中に現れる記号\n");
  // UTF-8, told from its bytes, and UTF-16 without a mark.
  o = defaults;
  EXPECT_EQ(plain_once("漢字《かんじ》\n", o, &r), "漢字\n");
  EXPECT_EQ(r.encoding, FURIOFF_ENC_UTF8);
  EXPECT_EQ(plain_once(std::string("\x22\x6f\x57\x5b\x0a\x00", 6), o, &r), "漢字\n");
  EXPECT_EQ(r.encoding, FURIOFF_ENC_UTF16);
  // A text that cannot be in the encoding it is read as: written, and said.
  o.encoding = FURIOFF_ENC_SJIS;
  EXPECT_EQ(plain_once(std::string("a\0b", 3), o, &r, FURIOFF_E_INPUT), std::string("a\0b", 3));
  EXPECT_EQ(r.nuls, 1u);
  EXPECT_EQ(r.mismatch, 1);
}

TEST(library, errors_are_statuses) {
  char out[64];
  std::size_t written = 99;
  const std::string text = KAN JI "\r\n";
  EXPECT_EQ(furioff_strip(text.data(), text.size(), out, 2, &written), FURIOFF_E_ROOM);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(furioff_strip(text.data(), text.size(), out, sizeof out, nullptr), FURIOFF_E_ARGUMENT);
  EXPECT_EQ(furioff_strip(nullptr, 3, out, sizeof out, &written), FURIOFF_E_ARGUMENT);
  EXPECT_EQ(furioff_plain(text.data(), text.size(), out, 3, &written, nullptr, nullptr),
            FURIOFF_E_ROOM);
  furioff_plain_options o = defaults;
  o.ruby = 9;
  EXPECT_EQ(furioff_plain(text.data(), text.size(), out, sizeof out, &written, &o, nullptr),
            FURIOFF_E_OPTIONS);
  EXPECT_EQ(furioff_plain_create(&o), nullptr);
  o = defaults;
  o.encoding = -1;
  EXPECT_EQ(furioff_plain_create(&o), nullptr);
  // A finished context takes nothing more until it is reset.
  furioff_strip_ctx* ctx = furioff_strip_create();
  furioff_out to{out, sizeof out, 0};
  EXPECT_EQ(furioff_strip_finish(ctx, &to), FURIOFF_OK);
  furioff_in from{text.data(), text.size(), 0};
  EXPECT_EQ(furioff_strip_feed(ctx, &from, &to), FURIOFF_E_STATE);
  furioff_strip_reset(ctx);
  EXPECT_EQ(furioff_strip_feed(ctx, &from, &to), FURIOFF_OK);
  furioff_in past{text.data(), 2, 3};
  EXPECT_EQ(furioff_strip_feed(ctx, &past, &to), FURIOFF_E_ARGUMENT);
  furioff_strip_free(ctx);
  furioff_strip_free(nullptr);
  furioff_plain_free(nullptr);
  for (const int status : {FURIOFF_OK, FURIOFF_MORE, FURIOFF_E_ROOM, FURIOFF_E_OPTIONS,
                           FURIOFF_E_NOMEM, FURIOFF_E_INPUT, FURIOFF_E_ARGUMENT, FURIOFF_E_STATE})
    EXPECT_NE(std::string(furioff_status_name(status)).find("FURIOFF_"), std::string::npos);
  EXPECT_NE(std::string(furioff_status_name(-99)).find("UNKNOWN"), std::string::npos);
  EXPECT_EQ(furioff_version_number(), unsigned{FURIOFF_VERSION_NUMBER});
  // The header's version is the one the build gives the library's soname.
  EXPECT_STREQ(furioff_version_string(), FURIOFF_BUILT_VERSION);
}

// The size rule: a struct from a caller built against another version of
// the header is read, and written, as far as its size says.
TEST(library, structs_are_read_and_written_as_far_as_their_size) {
  const std::string text = KAN OPEN KA CLOSE "\x80";
  char out[64];
  std::size_t written = 0;
  // A newer caller's options: more fields after ours, which this library
  // does not know and leaves alone.
  struct newer_options {
    furioff_plain_options known;
    int later_field;
  } newer{};
  furioff_plain_options_init(&newer.known);
  newer.known.size = sizeof newer;
  newer.known.ruby = FURIOFF_RUBY_PAREN;
  newer.later_field = 5;
  ASSERT_EQ(
      furioff_plain(text.data(), text.size(), out, sizeof out, &written, &newer.known, nullptr),
      FURIOFF_OK);
  EXPECT_EQ(std::string(out, written), "漢（か）\uFFFD");
  // A struct smaller than any version's is none of this library's.
  furioff_plain_options tiny = defaults;
  tiny.size = sizeof(std::size_t);
  EXPECT_EQ(furioff_plain(text.data(), text.size(), out, sizeof out, &written, &tiny, nullptr),
            FURIOFF_E_OPTIONS);
  // A report of a newer caller: the fields after ours are left as they
  // were, and its size says how much was written.
  struct newer_report {
    furioff_plain_report known;
    std::uint64_t later_field;
  } report{};
  report.known.size = sizeof report;
  report.later_field = 0x1234;
  ASSERT_EQ(
      furioff_plain(text.data(), text.size(), out, sizeof out, &written, nullptr, &report.known),
      FURIOFF_OK);
  EXPECT_EQ(report.known.replaced, 1u);
  EXPECT_EQ(report.known.size, sizeof(furioff_plain_report));
  EXPECT_EQ(report.later_field, 0x1234u);
  // One too small to be a report is not written at all.
  furioff_plain_report small{};
  small.size = 4;
  ASSERT_EQ(furioff_plain(text.data(), text.size(), out, sizeof out, &written, nullptr, &small),
            FURIOFF_OK);
  EXPECT_EQ(small.replaced, 0u);
  EXPECT_EQ(small.size, 4u);
}

}  // namespace
