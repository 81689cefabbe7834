/*
 * Reads ZIP archives by taking their records apart itself and leaving only inflation and CRC-32 to
 * zlib. Listing finds the end record at the archive's tail, walks the central directory it points
 * at and gives each member a locator, the offset of its directory entry. Opening a member rereads
 * that entry, checks that it is still the one listed, follows it to the local header and returns a
 * stream that owns its access to the archive. That stream has to be started before its first read.
 */
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "archive/zlib_zip_reader.hpp"

namespace zip {
namespace {

// The records of the format (APPNOTE.TXT, section 4.3), by signature.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t entry_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
// The fixed parts of the records only: names, extra fields and comments of varying length follow
// them, so the size of a whole record has to be worked out from its length fields.
constexpr std::size_t end_size = 22;
constexpr std::size_t entry_size = 46;
constexpr std::size_t local_size = 30;
constexpr std::size_t most_comment = 0xFFFF;

constexpr std::uint16_t flag_encrypted = 1u << 0;
constexpr std::uint16_t flag_strong_encryption = 1u << 6;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr unsigned made_on_unix = 3;

// Fields are little-endian and may start at any address, so they are put together byte by byte: 50
// 4B gives 0x4B50 on any host.
std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const std::uint8_t* p) {
  // Widened before shifting: as a plain int, a top byte of 0x80 or more shifted by 24 would run
  // into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One entry of the central directory, as much of it as is read.
struct entry {
  member m;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t local_offset = 0;
};

// On Unix the upper half of EXTERNAL is the file's mode: 0x81A40000 gives 0x81A4, whose type bits
// 0x8000 mean a regular file. Without a type there, or from another system, the DOS folder bit or
// a name ending in a slash makes a folder, and the rest are files.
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

// The directory entry E (its fixed part, then its name), found at LOCATOR.
entry entry_at(const std::uint8_t* e, std::uint64_t locator) {
  entry en;
  // The caller must have made sure that the name's bytes are there too, since its length is taken
  // from the entry unchecked.
  en.m.name.assign(reinterpret_cast<const char*>(e + entry_size), u16(e + 28));
  const std::uint16_t flags = u16(e + 8);
  en.m.encrypted = (flags & (flag_encrypted | flag_strong_encryption)) != 0;
  en.m.type = kind_of(static_cast<unsigned>(u16(e + 4) >> 8), u32(e + 38), en.m.name);
  en.m.size = u32(e + 24);
  en.m.locator = locator;
  en.method = u16(e + 10);
  en.crc = u32(e + 16);
  en.compressed = u32(e + 20);
  en.local_offset = u32(e + 42);
  return en;
}

// The central directory's entries; false with WHY when the archive is not
// one this reader can read.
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
  // One past the last place an end record fits, because the loop steps down before it looks. On a
  // match AT stays at the record, which the offset computed below relies on.
  std::size_t at = tail.size() - end_size + 1;
  const std::uint8_t* end = nullptr;
  while (at-- > 0) {
    // The signature may also turn up inside the comment, so the comment length must reach exactly
    // to the end of the file: in a tail of 1000 bytes, a record at 968 must declare 1000 - 968 -
    // 22 = 10.
    if (u32(&tail[at]) == end_signature && u16(&tail[at + 20]) == tail.size() - at - end_size) {
      end = &tail[at];
      break;
    }
  }
  if (end == nullptr)
    return unreadable("no end of central directory");
  const std::uint16_t disk = u16(end + 4);
  const std::uint16_t directory_disk = u16(end + 6);
  const std::uint16_t here = u16(end + 8);
  const std::uint16_t count = u16(end + 10);
  const std::uint32_t directory_size = u32(end + 12);
  const std::uint32_t directory_offset = u32(end + 16);
  // All ones in these fields says that the real value is in a ZIP64 record.
  if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
    return unreadable("ZIP64, which this build does not read");
  if (disk != 0 || directory_disk != 0 || here != count)
    return unreadable("spanned over several files");
  const std::uint64_t end_offset = size - tail_size + at;
  // Added in 64 bits so that the sum cannot wrap. Passing this also bounds the allocation below by
  // the archive's own size, whatever the record claims.
  if (std::uint64_t{directory_offset} + directory_size > end_offset)
    return unreadable("its directory lies outside it");
  std::vector<std::uint8_t> directory(directory_size);
  if (!bytes.read_at(directory_offset, directory))
    return unreadable("its directory cannot be read");

  std::size_t pos = 0;
  for (unsigned i = 0; i < count; ++i) {
    // POS never passes the directory's size, as the check of REST below sees to it before each
    // step, so the subtraction cannot wrap.
    if (directory.size() - pos < entry_size || u32(&directory[pos]) != entry_signature) {
      why = "damaged: its directory ends before its entries do";
      return false;
    }
    const std::uint8_t* e = &directory[pos];
    const std::size_t name_size = u16(e + 28);
    const std::size_t rest = name_size + u16(e + 30) + u16(e + 32);
    // The fixed part is known to fit by now. With 100 bytes left, 54 remain after it, and a name
    // of 60 is refused before it is read.
    if (directory.size() - pos - entry_size < rest) {
      why = "damaged: an entry of its directory runs past its end";
      return false;
    }
    entries.push_back(entry_at(e, directory_offset + pos));
    pos += entry_size + rest;
  }
  return true;
}

// A member's bytes: stored, or inflated by zlib, checked against the size
// and the CRC-32 the directory gives.
class zlib_member final : public member_source {
 public:
  // The lower of the caller's limit and the declared size holds: with a limit of 100 and a size of
  // 40, the 41st byte fails the read.
  zlib_member(std::unique_ptr<random_access> bytes, const entry& e, std::uint64_t data_offset,
              std::uint64_t limit)
      : bytes_(std::move(bytes)),
        e_(e),
        next_(data_offset),
        left_in_(e.compressed),
        limit_(std::min(limit, e.m.size.value_or(limit))) {}
  ~zlib_member() override {
    if (inflating_)
      inflateEnd(&z_);
  }
  // Not copied, because zlib's state is tied to the address of z_, and z_ points into in_.
  zlib_member(const zlib_member&) = delete;
  zlib_member& operator=(const zlib_member&) = delete;

  bool start(std::string& why) {
    if (e_.method == method_deflated) {
      // Raw deflate: the member has no zlib header.
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) {
        why = "out of memory";
        return false;
      }
      // Set only once zlib has its state, so that the destructor frees just what was set up.
      inflating_ = true;
    } else if (e_.method != method_stored) {
      why = "compressed by a method this build does not read (" + std::to_string(e_.method) +
            "); not read";
      return false;
    } else if (e_.compressed != e_.m.size) {
      // Stored bytes are given as they are, so the two sizes must agree.
      why = "damaged: a stored member whose two sizes differ";
      return false;
    }
    return true;
  }

  // A result of ok with no bytes for a non-empty buffer means the end. A failure is kept in why_
  // and makes each later read fail as well.
  io_result read_some(std::span<std::uint8_t> buffer) override {
    if (!why_.empty())
      return fail(why_);
    if (buffer.empty() || done_)
      return {io_status::ok, 0};
    const std::size_t n = e_.method == method_stored ? read_stored(buffer) : read_deflated(buffer);
    if (!why_.empty())
      return {io_status::failed, 0};
    given_ += n;
    if (given_ > limit_)
      return fail("damaged: it gives more than the size its archive declares");
    // The count fits zlib's type: inflating gives at most 1 GiB a call, and a stored member's size
    // comes from a 32-bit field.
    crc_ = crc32(crc_, buffer.data(), static_cast<uInt>(n));
    // Checked with its last bytes, before they are given: no byte of the
    // member's end goes out unchecked.
    if (given_ == e_.m.size && crc_ != e_.crc)
      return fail("damaged: its CRC-32 is not the one its archive gives");
    if (n == 0) {
      done_ = true;
      // Known only at the end: a member declared as 100 bytes that stops at 90 has had those 90
      // given out before this read fails.
      if (given_ != e_.m.size)
        return fail("damaged: it is shorter than the size its archive declares");
    }
    return {io_status::ok, n};
  }

  const std::string& why() const override { return why_; }

 private:
  io_result fail(std::string why) {
    why_ = std::move(why);
    errno = EIO;
    return {io_status::failed, 0};
  }

  // The next compressed bytes, at most a block; false when they cannot be
  // read.
  bool fill() {
    // Called only when zlib has used up the last block, since this overwrites it. 150,000
    // compressed bytes come as 65,536, 65,536 and 18,928.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_in_, in_.size()));
    if (!bytes_->read_at(next_, std::span(in_.data(), n))) {
      why_ = "damaged: its data runs past the archive's end";
      return false;
    }
    next_ += n;
    left_in_ -= n;
    z_.next_in = in_.data();
    z_.avail_in = static_cast<uInt>(n);
    return true;
  }

  std::size_t read_stored(std::span<std::uint8_t> buffer) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_in_, buffer.size()));
    if (!bytes_->read_at(next_, buffer.first(n))) {
      why_ = "damaged: its data runs past the archive's end";
      return 0;
    }
    next_ += n;
    left_in_ -= n;
    return n;
  }

  std::size_t read_deflated(std::span<std::uint8_t> buffer) {
    const auto room = static_cast<uInt>(std::min<std::size_t>(buffer.size(), 1u << 30));
    z_.next_out = buffer.data();
    z_.avail_out = room;
    // Goes on until there is some output or the stream ends: inflate may take input and give
    // nothing yet, and returning 0 then would look like the member's end.
    while (z_.avail_out == room && !ended_) {
      if (z_.avail_in == 0) {
        if (left_in_ == 0) {
          why_ = "damaged: its compressed data ends too soon";
          return 0;
        }
        if (!fill())
          return 0;
      }
      // There is input and room at each call, so inflate can always make progress, and a status
      // other than these two is an error.
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status != Z_OK) {
        why_ = std::string("damaged: its compressed data is not valid (") +
               (z_.msg != nullptr ? z_.msg : "zlib error " + std::to_string(status)) + ")";
        return 0;
      }
    }
    return room - z_.avail_out;
  }

  std::unique_ptr<random_access> bytes_;
  entry e_;
  std::uint64_t next_;
  std::uint64_t left_in_;
  std::uint64_t limit_;
  std::uint64_t given_ = 0;
  uLong crc_ = crc32(0, nullptr, 0);
  z_stream z_{};
  bool inflating_ = false;
  bool ended_ = false;
  bool done_ = false;
  std::string why_;
  std::array<std::uint8_t, std::size_t{64} * 1024> in_{};
};

// An archive file, read through the C++ library's streams, which open a
// path in its own form (UTF-16 on Windows).
class file_bytes final : public random_access {
 public:
  explicit file_bytes(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    std::error_code ec;
    size_ = std::filesystem::file_size(path, ec);
    // Without a size no range could be checked, so the file is closed and is_open() reports the
    // failure.
    if (ec)
      in_.close();
  }
  bool is_open() const { return in_.is_open(); }
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) override {
    // Compared by subtraction, as offset plus length could wrap: in 100 bytes, 20 from offset 90
    // are refused because only 10 remain.
    if (offset > size_ || into.size() > size_ - offset)
      return false;
    // A short read leaves the stream in a failed state, in which the next seek and read would do
    // nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    return static_cast<std::size_t>(in_.gcount()) == into.size();
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

std::unique_ptr<file_bytes> open_file(const std::filesystem::path& path, std::string& why) {
  // Cleared first, so that an error left by an earlier call is not given as the reason here.
  errno = 0;
  auto f = std::make_unique<file_bytes>(path);
  if (!f->is_open()) {
    why = errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
    return nullptr;
  }
  return f;
}

}  // namespace

std::optional<listing> list_from(random_access& bytes, std::string& why) {
  std::vector<entry> entries;
  if (!read_directory(bytes, entries, why))
    return std::nullopt;
  listing l;
  l.archive_size = bytes.size();
  l.members.reserve(entries.size());
  // Only the listed part is kept. The method, CRC and offsets are read again through the locator
  // when a member is opened.
  for (entry& e : entries)
    l.members.push_back(std::move(e.m));
  return l;
}

std::unique_ptr<member_source> open_member_from(std::unique_ptr<random_access> bytes,
                                                std::uint64_t locator, std::string_view name,
                                                std::uint64_t limit, std::string& why) {
  // The entry as it was listed: its fixed part and its name, both still
  // there, or the archive is not what it was.
  std::vector<std::uint8_t> raw(entry_size + name.size());
  // The length is compared before the name, which also keeps entry_at within RAW: for a name of 5
  // bytes, 51 are read and the entry must say 5.
  if (!bytes->read_at(locator, raw) || u32(raw.data()) != entry_signature ||
      u16(&raw[28]) != name.size() ||
      std::memcmp(&raw[entry_size], name.data(), name.size()) != 0) {
    why = "the archive changed while the run went on; not read";
    return nullptr;
  }
  const entry e = entry_at(raw.data(), locator);
  std::array<std::uint8_t, local_size> local{};
  if (!bytes->read_at(e.local_offset, local) || u32(local.data()) != local_signature) {
    why = "damaged: its entry points at no member";
    return nullptr;
  }
  // The local header's own name and extra lengths count here, as its extra field may differ from
  // the directory's: 1000 + 30 + 5 + 28 puts the data at 1063.
  const std::uint64_t data = e.local_offset + local_size + u16(&local[26]) + u16(&local[28]);
  if (e.m.encrypted) {
    why = "encrypted; not read";
    return nullptr;
  }
  auto source = std::make_unique<zlib_member>(std::move(bytes), e, data, limit);
  if (!source->start(why))
    return nullptr;
  return source;
}

const char* reader_name() {
  // The version of the zlib header compiled against, joined to the text at compile time.
  return "zlib " ZLIB_VERSION;
}

std::optional<listing> list(const std::filesystem::path& path, std::string& why) {
  const std::unique_ptr<file_bytes> f = open_file(path, why);
  if (!f)
    return std::nullopt;
  return list_from(*f, why);
}

// The index is not needed, as the locator leads straight to the entry. Each member opens the file
// for itself, so streams share no position and may be read side by side.
std::unique_ptr<member_source> open_member(const std::filesystem::path& path, std::size_t /*index*/,
                                           std::uint64_t locator, std::string_view name,
                                           std::uint64_t limit, std::string& why) {
  std::unique_ptr<file_bytes> f = open_file(path, why);
  if (!f)
    return nullptr;
  return open_member_from(std::move(f), locator, name, limit, why);
}

}  // namespace zip
