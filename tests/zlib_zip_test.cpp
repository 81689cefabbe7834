// The zlib reader on archives made in memory, each damaged in one way:
// what it refuses, at which step, and with what reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_records.hpp"
#include "archive/zlib_zip_reader.hpp"
#include "guarded_buffer.hpp"
#include "memory_bytes.hpp"

namespace {

// One text in an archive, and where its records are, for a row to damage.
struct archive {
  std::vector<std::uint8_t> bytes;
  std::size_t local = 0;  // its local header
  std::size_t entry = 0;  // its directory entry
  std::size_t end = 0;    // the end record

  void put16(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

void append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  append16(out, v & 0xFFFF);
  append16(out, v >> 16);
}

std::vector<std::uint8_t> raw_deflate(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(text.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ZIP64: the directory entry's sizes 0xFFFFFFFF, given in its ZIP64 field.
archive one_text(const std::string& name, const std::string& text, bool deflated,
                 bool zip64 = false) {
  using namespace zip::records;
  const std::vector<std::uint8_t> data =
      deflated ? raw_deflate(text) : std::vector<std::uint8_t>(text.begin(), text.end());
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  const std::uint16_t method = deflated ? method_deflated : method_stored;
  archive a;
  std::vector<std::uint8_t>& b = a.bytes;
  a.local = b.size();
  append32(b, local_signature);
  for (const std::uint32_t v : {20u, 0u, unsigned{method}, 0u, 0u})
    append16(b, v);
  append32(b, crc);
  append32(b, static_cast<std::uint32_t>(data.size()));
  append32(b, static_cast<std::uint32_t>(text.size()));
  append16(b, static_cast<std::uint32_t>(name.size()));
  append16(b, 0);
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), data.begin(), data.end());
  a.entry = b.size();
  append32(b, entry_signature);
  for (const std::uint32_t v : {20u, 20u, 0u, unsigned{method}, 0u, 0u})
    append16(b, v);
  append32(b, crc);
  append32(b, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size()));
  append32(b, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(text.size()));
  append16(b, static_cast<std::uint32_t>(name.size()));
  append16(b, zip64 ? 20 : 0);  // extra
  for (int i = 0; i < 3; ++i)
    append16(b, 0);  // comment, disk, internal attributes
  append32(b, 0);    // external attributes
  append32(b, static_cast<std::uint32_t>(a.local));
  b.insert(b.end(), name.begin(), name.end());
  if (zip64) {
    append16(b, 1);
    append16(b, 16);
    for (const std::size_t v : {text.size(), data.size()}) {
      append32(b, static_cast<std::uint32_t>(v));
      append32(b, 0);
    }
  }
  a.end = b.size();
  append32(b, 0x06054b50);
  for (const std::uint32_t v : {0u, 0u, 1u, 1u})
    append16(b, v);
  append32(b, static_cast<std::uint32_t>(a.end - a.entry));
  append32(b, static_cast<std::uint32_t>(a.entry));
  append16(b, 0);
  return a;
}

// What reading the archive's one member gives: its text, or the reason
// it was refused where it was ("list: …", "open: …", "read: …", with in
// GIVEN how much of it came before), read READ bytes at a time into a
// buffer flush against a page that cannot be written: small
// reads, so that the checks at a member's end meet every split, or reads
// with room for the whole member, which it may be inflated straight into.
std::string read_member(const archive& a, std::uint64_t limit, std::size_t read,
                        std::size_t& given) {
  given = 0;
  memory_bytes listed(a.bytes);
  std::string why;
  const std::optional<zip::listing> l = zip::list_from(listed, why);
  if (!l)
    return "list: " + why;
  if (l->members.size() != 1)
    return "list: " + std::to_string(l->members.size()) + " members";
  const zip::member& m = l->members[0];
  std::unique_ptr<zip::member_source> source =
      zip::open_member_from(std::make_unique<memory_bytes>(a.bytes), m.locator, m.name, limit, why);
  if (!source)
    return "open: " + why;
  std::string text;
  guarded_buffer room(read, guarded_buffer::flush::end);
  const std::span<std::uint8_t> buffer = room.span();
  for (;;) {
    const io_result r = source->read_some(buffer);
    if (r.status == io_status::failed) {
      given = text.size();
      return "read: " + source->why();
    }
    if (r.count == 0)
      return text;
    text.append(reinterpret_cast<const char*>(buffer.data()), r.count);
  }
}

// Whether this build inflates a deflated member whole (with libdeflate)
// before it gives any of it, or streams it through zlib.
#ifdef FURIOFF_HAVE_LIBDEFLATE
constexpr bool inflated_whole = true;
#else
constexpr bool inflated_whole = false;
#endif

TEST(zlib_reader, what_it_refuses_and_where) {
  const std::string text = "a text, long enough to be worth deflating: " + std::string(200, 'x');
  constexpr std::uint64_t no_limit = std::uint64_t{1} << 40;
  // A row's fields in the order that reads best.
  const struct {  // NOLINT(clang-analyzer-optin.performance.Padding)
    const char* name;
    bool deflated;
    std::function<void(archive&)> damage;
    std::string want;  // the text, or the start of the reason
    bool zip64 = false;
    std::uint64_t limit = no_limit;
    bool streamed = false;  // refused after giving some of it, as it went
  } rows[] = {
      {"stored, whole", false, [](archive&) {}, text},
      {"deflated, whole", true, [](archive&) {}, text},
      {"bytes after the end record", true,
       [](archive& a) { a.bytes.resize(a.bytes.size() + 9, 'z'); }, text},
      {"too short", false, [](archive& a) { a.bytes.resize(10); },
       "list: cannot be read as a ZIP archive (too short)"},
      {"no end record", false, [](archive& a) { a.put32(a.end, 0); },
       "list: cannot be read as a ZIP archive (no end of central directory)"},
      {"a comment longer than what follows", false, [](archive& a) { a.put16(a.end + 20, 5); },
       "list: cannot be read as a ZIP archive (no end of central directory)"},
      {"ZIP64 by its count", false, [](archive& a) { a.put16(a.end + 10, 0xFFFF); },
       "list: cannot be read as a ZIP archive (ZIP64"},
      {"ZIP64 by its directory offset", false, [](archive& a) { a.put32(a.end + 16, 0xFFFFFFFF); },
       "list: cannot be read as a ZIP archive (ZIP64"},
      {"spanned", false, [](archive& a) { a.put16(a.end + 4, 1); },
       "list: cannot be read as a ZIP archive (spanned over several files)"},
      {"entries on another disk", false, [](archive& a) { a.put16(a.end + 8, 0); },
       "list: cannot be read as a ZIP archive (spanned over several files)"},
      {"its directory outside it", false,
       [](archive& a) { a.put32(a.end + 16, static_cast<std::uint32_t>(a.entry + 1)); },
       "list: cannot be read as a ZIP archive (its directory lies outside it)"},
      {"more entries than its directory holds", false,
       [](archive& a) {
         a.put16(a.end + 8, 2);
         a.put16(a.end + 10, 2);
       },
       "list: damaged: its directory ends before its entries do"},
      {"an entry's name past its directory's end", false,
       [](archive& a) { a.put16(a.entry + 28, 200); },
       "list: damaged: an entry of its directory runs past its end"},
      {"no local header where its entry points", false,
       [](archive& a) { a.put32(a.entry + 42, 1); },
       "open: damaged: its entry points at no member"},
      {"a method it does not read", false, [](archive& a) { a.put16(a.entry + 10, 12); },
       "open: compressed by a method this build does not read (12)"},
      {"a stored member whose sizes differ", false,
       [&](archive& a) { a.put32(a.entry + 20, static_cast<std::uint32_t>(text.size() - 1)); },
       "open: damaged: a stored member whose two sizes differ"},
      {"its sizes in a ZIP64 field", true, [](archive&) {}, text, true},
      {"a ZIP64 field too short for its sizes", true,
       [](archive& a) { a.put16(a.entry + 46 + 5 + 2, 8); },
       "open: damaged: its sizes are marked as ZIP64's, but it has no ZIP64 field", true},
      {"a ZIP64 size and no ZIP64 field", true,
       [](archive& a) { a.put32(a.entry + 24, 0xFFFFFFFF); },
       "open: damaged: its sizes are marked as ZIP64's, but it has no ZIP64 field"},
      {"a ZIP64 compressed size and no ZIP64 field", true,
       [](archive& a) { a.put32(a.entry + 20, 0xFFFFFFFF); },
       "open: damaged: its sizes are marked as ZIP64's, but it has no ZIP64 field"},
      {"encrypted", false, [](archive& a) { a.put16(a.entry + 8, 1); },
       "open: encrypted; not read"},
      {"a CRC-32 that is not its bytes'", true, [](archive& a) { a.put32(a.entry + 16, 1); },
       "read: damaged: its CRC-32"},
      {"more than it declares", true,
       [&](archive& a) { a.put32(a.entry + 24, static_cast<std::uint32_t>(text.size() - 1)); },
       "read: damaged: it gives more than the size its archive declares"},
      {"less than it declares", true,
       [&](archive& a) { a.put32(a.entry + 24, static_cast<std::uint32_t>(text.size() + 1)); },
       "read: damaged: it is shorter than the size its archive declares"},
      {"data past the archive's end", false,
       [](archive& a) {
         a.put32(a.entry + 20, 1000000);
         a.put32(a.entry + 24, 1000000);
       },
       "read: damaged: its data runs past the archive's end", false, no_limit, true},
      {"deflated data that ends too soon", true, [](archive& a) { a.put32(a.entry + 20, 4); },
       "read: damaged: its compressed data"},
      {"more than the bound on bombs", true, [](archive&) {},
       "read: it gives more than its archive may expand to; refused as a ZIP bomb", false, 100,
       true},
  };
  for (const auto& row : rows) {
    // Reads of one byte short of the text, too, where a member is inflated
    // whole: the room that just cannot hold it.  (Streamed, a first read of
    // exactly the declared size ends at it, and a member that gives more
    // is refused by its CRC-32 there.)
    std::vector<std::size_t> reads = {7, text.size(), 4096};
    if (inflated_whole)
      reads.push_back(text.size() - 1);
    for (const std::size_t read : reads) {
      SCOPED_TRACE(std::string(row.name) + ", reads of " + std::to_string(read));
      archive a = one_text("a.txt", text, row.deflated, row.zip64);
      row.damage(a);
      std::size_t given = 0;
      const std::string got = read_member(a, row.limit, read, given);
      EXPECT_EQ(got.substr(0, row.want.size()), row.want) << got;
      // A member inflated whole gives none of itself before it is refused.
      if (!row.streamed && (inflated_whole || !row.deflated)) {
        EXPECT_EQ(given, 0u);
      }
    }
  }
}

// Two entries of one member's bytes: how bombs of overlapping members are
// made, and what no archiver writes.
TEST(zlib_reader, entries_that_share_a_member_are_refused) {
  archive a = one_text("a.txt", "text", false);
  const std::vector<std::uint8_t> entry(a.bytes.begin() + static_cast<std::ptrdiff_t>(a.entry),
                                        a.bytes.begin() + static_cast<std::ptrdiff_t>(a.end));
  a.bytes.insert(a.bytes.begin() + static_cast<std::ptrdiff_t>(a.end), entry.begin(), entry.end());
  a.end += entry.size();
  a.put16(a.end + 8, 2);
  a.put16(a.end + 10, 2);
  a.put32(a.end + 12, static_cast<std::uint32_t>(2 * entry.size()));
  std::size_t given = 0;
  const std::string got = read_member(a, 1000, 7, given);
  EXPECT_TRUE(got.starts_with("list: damaged: entries of its directory share one member's bytes"))
      << got;
}

}  // namespace
