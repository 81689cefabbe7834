// One big text converted on several threads when memory runs out at any
// allocation, on any of them: the conversion gives the whole text, or
// throws bad_alloc after writing a part of it from its start, which the
// program reports as the text's failure; it never writes what a converter
// out of memory left half made, never hangs and never ends the program.  A
// program of its own: it replaces operator new (failing_new.cpp).
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

#include "failing_new.hpp"
#include "fake_streams.hpp"
#include "plain/plain_stream.hpp"
#include "sjis.hpp"

namespace {

TEST(text_pieces, out_of_memory_on_any_thread_fails_the_text_or_changes_nothing) {
  // Readings left open now and then, which each piece's converter
  // allocates to list.
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += i % 7 == 0 ? KAN OPEN KA "\r\n" : KAN OPEN KA CLOSE LBRK SHARP KAN RBRK "\r\n";
  const auto convert = [&](memory_sink& sink) {
    memory_source source(text);
    plain_report report;
    return plain_stream(source, sink, {}, report, nullptr, 64, 4);
  };
  memory_sink whole_sink;
  ASSERT_EQ(convert(whole_sink), filter_outcome::done);
  const std::string want = whole_sink.data;

  bool whole = false;  // a run with no allocation failed: so would all after it
  long failed = 0;
  for (long n = 0; n < 100000 && !whole; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    memory_sink sink;
    std::optional<filter_outcome> outcome;
    shared_allocations_left = n;
    try {
      outcome = convert(sink);
    } catch (const std::bad_alloc&) {
      ++failed;
    }
    whole = shared_allocations_left.exchange(-1) >= 0;
    if (outcome) {
      EXPECT_EQ(*outcome, filter_outcome::done);
      EXPECT_EQ(sink.data, want);
    } else {
      EXPECT_EQ(sink.data, want.substr(0, sink.data.size()));
    }
  }
  EXPECT_TRUE(whole);
  EXPECT_GT(failed, 3);  // allocations on the way were failed, not passed by
}

}  // namespace
