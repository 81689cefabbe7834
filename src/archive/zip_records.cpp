/*
 * Turns the directory at the end of a ZIP archive into a listing, reading the archive's tail and
 * the directory but not the members' data. list_from() drives it: read_directory() finds the end
 * record, checks it against the archive's size and hands each directory entry to entry_at();
 * shared_data() then judges the entries together. No state is kept between calls, and a failure
 * reaches the caller as an empty result with its reason in WHY.
 */
#include "archive/zip_records.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace zip {
namespace records {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t most_comment = 0xFFFF;

constexpr std::uint16_t flag_encrypted = 1u << 0;
constexpr std::uint16_t flag_strong_encryption = 1u << 6;
constexpr std::uint16_t flag_utf8_name = 1u << 11;
constexpr unsigned made_on_unix = 3;
constexpr std::uint32_t zip64_mark = 0xFFFFFFFF;
constexpr std::uint16_t zip64_field = 0x0001;

std::uint64_t u64(const std::uint8_t* p) {
  return std::uint64_t{u32(p)} | (std::uint64_t{u32(p + 4)} << 32);
}

// A Unix archive keeps the file mode in the upper half of EXTERNAL, and the mode's top four bits
// give the type: 0x81A40000 gives 0x81A4, masked to 0x8000, a file. Unix types not named here
// become other, so that a device is not taken for a file.
member::kind kind_of(unsigned made_by, std::uint32_t external, const std::string& name) {
  if (made_by == made_on_unix) {
    switch ((external >> 16) & 0xF000u) {
      case 0x8000:
        return member::kind::file;
      case 0x4000:
        return member::kind::folder;
      case 0xA000:
        return member::kind::link;
      case 0:
        break;  // no mode: as on other systems
      default:
        return member::kind::other;
    }
  }
  if ((external & 0x10u) != 0 || (!name.empty() && name.back() == '/'))
    return member::kind::folder;
  return member::kind::file;
}

// Where the end record is in TAIL, the archive's last bytes: the last
// record whose comment ends the archive; else, where a tool added bytes
// after it, the last whose comment fits before the end.  (A comment may
// hold a record's bytes: an exact end is taken first.)
std::optional<std::size_t> end_record_in(const std::vector<std::uint8_t>& tail) {
  for (const bool exact : {true, false}) {
    // The first AT tried is tail.size() - 22, so a whole record lies within TAIL at each step.
    // TAIL must hold at least 22 bytes, or the unsigned subtraction wraps: read_directory() turns
    // shorter archives away first.
    for (std::size_t at = tail.size() - end_size + 1; at-- > 0;) {
      const std::size_t after = tail.size() - at - end_size;
      const std::size_t comment = u16(&tail[at + 20]);
      // With three bytes added after a record that has no comment, AFTER is 3 and COMMENT is 0:
      // the exact pass leaves it and the second pass takes it.
      if (u32(&tail[at]) == end_signature && (exact ? comment == after : comment <= after))
        return at;
    }
  }
  return std::nullopt;
}

}  // namespace

entry entry_at(const std::uint8_t* e, std::uint64_t locator, std::size_t extra_size) {
  entry en;
  en.m.name.assign(reinterpret_cast<const char*>(e + entry_size), u16(e + 28));
  en.m.found_as = en.m.name;
  const std::uint16_t flags = u16(e + 8);
  en.m.encrypted = (flags & (flag_encrypted | flag_strong_encryption)) != 0;
  en.m.utf8 = (flags & flag_utf8_name) != 0;
  en.m.type = kind_of(static_cast<unsigned>(u16(e + 4) >> 8), u32(e + 38), en.m.name);
  en.m.size = u32(e + 24);
  en.m.locator = locator;
  en.method = u16(e + 10);
  en.crc = u32(e + 16);
  en.compressed = u32(e + 20);
  en.local_offset = u32(e + 42);
  if (en.m.size != zip64_mark && en.compressed != zip64_mark && en.local_offset != zip64_mark)
    return en;
  // The ZIP64 field (APPNOTE.TXT, 4.5.3) holds, in this order, those of the
  // three that are marked, eight bytes each.
  const std::uint8_t* extra = e + entry_size + u16(e + 28);
  const std::size_t extra_length = std::min<std::size_t>(u16(e + 30), extra_size);
  for (std::size_t at = 0; at + 4 <= extra_length;) {
    const std::uint16_t id = u16(extra + at);
    const std::size_t length = u16(extra + at + 2);
    if (at + 4 + length > extra_length)
      break;
    if (id == zip64_field) {
      const std::uint8_t* v = extra + at + 4;
      std::size_t left = length;
      const auto next = [&](std::uint64_t& field) {
        // An unmarked value takes no bytes from the ZIP64 field: where only the offset is marked,
        // the first eight bytes are the offset, not a size.
        if (field != zip64_mark)
          return true;
        if (left < 8)
          return false;
        field = u64(v);
        v += 8;
        left -= 8;
        return true;
      };
      std::uint64_t size = *en.m.size;
      if (next(size) && next(en.compressed) && next(en.local_offset)) {
        en.m.size = size;
        return en;
      }
      break;
    }
    at += 4 + length;
  }
  // Reached when no usable ZIP64 field was found, or it was too short for the marked values. The
  // size is emptied so that the mark 0xFFFFFFFF is not taken for a real length.
  en.m.size.reset();
  en.m.zip64_unread = true;
  return en;
}

std::string shared_data(const std::vector<entry>& entries) {
  std::vector<std::uint64_t> offsets(entries.size());
  std::transform(entries.begin(), entries.end(), offsets.begin(),
                 [](const entry& e) { return e.local_offset; });
  // Sorting puts equal offsets side by side, so one pass finds a pair; working on a copy leaves
  // ENTRIES in directory order.
  std::sort(offsets.begin(), offsets.end());
  if (std::adjacent_find(offsets.begin(), offsets.end()) == offsets.end())
    return {};
  return "damaged: entries of its directory share one member's bytes, as ZIP bombs are made; "
         "refused as a ZIP bomb";
}

bool read_directory(random_access& bytes, std::vector<entry>& entries, std::string& why) {
  const std::uint64_t size = bytes.size();
  const auto unreadable = [&](const char* what) {
    why = std::string("cannot be read as a ZIP archive (") + what + ")";
    return false;
  };
  if (size < end_size)
    return unreadable("too short");
  // The end record is the last 22 bytes but for a comment of up to 64 KiB.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, end_size + most_comment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  if (!bytes.read_at(size - tail_size, tail))
    return unreadable("its end cannot be read");
  const std::optional<std::size_t> found = end_record_in(tail);
  if (!found)
    return unreadable("no end of central directory");
  const std::size_t at = *found;
  const std::uint8_t* end = &tail[at];
  const std::uint16_t disk = u16(end + 4);
  const std::uint16_t directory_disk = u16(end + 6);
  const std::uint16_t here = u16(end + 8);
  const std::uint16_t count = u16(end + 10);
  const std::uint32_t directory_size = u32(end + 12);
  const std::uint32_t directory_offset = u32(end + 16);
  if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
    return unreadable("ZIP64, which this build does not read");
  if (disk != 0 || directory_disk != 0 || here != count)
    return unreadable("spanned over several files");
  // AT counts from the start of the tail, so the tail's own offset is added: in an archive of
  // 100000 bytes the tail starts at 34443, and a record at 65535 in it lies at 99978.
  const std::uint64_t end_offset = size - tail_size + at;
  // Added in 64 bits, as two 32-bit values could wrap to a small sum and pass. The bound also
  // keeps the buffer allocated next smaller than the archive.
  if (std::uint64_t{directory_offset} + directory_size > end_offset)
    return unreadable("its directory lies outside it");
  std::vector<std::uint8_t> directory(directory_size);
  if (!bytes.read_at(directory_offset, directory))
    return unreadable("its directory cannot be read");

  std::size_t pos = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (directory.size() - pos < entry_size || u32(&directory[pos]) != entry_signature) {
      why = "damaged: its directory ends before its entries do";
      return false;
    }
    const std::uint8_t* e = &directory[pos];
    const std::size_t name_size = u16(e + 28);
    const std::size_t rest = name_size + u16(e + 30) + u16(e + 32);
    // Checked before entry_at() reads the name and extra field, and before POS moves: POS thus
    // never passes the directory's end, and the subtractions from its size cannot wrap.
    if (directory.size() - pos - entry_size < rest) {
      why = "damaged: an entry of its directory runs past its end";
      return false;
    }
    // The locator is the entry's offset in the archive, not in this buffer, so that
    // open_member_from() can read the entry again by itself.
    entries.push_back(entry_at(e, directory_offset + pos, u16(e + 30)));
    pos += entry_size + rest;
  }
  return true;
}

std::unique_ptr<file_bytes> open_file(const std::filesystem::path& path, std::string& why) {
  // Cleared first, so that an error left by an earlier call is not given as the reason for this
  // one.
  errno = 0;
  std::unique_ptr<platform::file_at_offsets> f = platform::file_at_offsets::open(path);
  if (!f) {
    why = errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
    return nullptr;
  }
  return std::make_unique<file_bytes>(std::move(f));
}

}  // namespace records

std::optional<listing> list_from(random_access& bytes, std::string& why) {
  std::vector<records::entry> entries;
  if (!records::read_directory(bytes, entries, why))
    return std::nullopt;
  if (why = records::shared_data(entries); !why.empty())
    return std::nullopt;
  listing l;
  l.archive_size = bytes.size();
  l.members.reserve(entries.size());
  for (records::entry& e : entries)
    l.members.push_back(std::move(e.m));
  return l;
}

}  // namespace zip
