// A member's bytes read by this build itself, from the archive's central
// directory entry: stored, inflated whole by libdeflate where it fits in
// memory and libdeflate is there, else streamed through zlib.  The zlib
// reader reads every member so; the libarchive reader those it can (stored
// and deflated, neither encrypted nor of a ZIP64 it cannot read), whose
// inflating by libarchive through zlib was half of a run over the
// library's archives.
#include <zlib.h>
#ifdef FURIOFF_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/zip_records.hpp"
#include "archive/zlib_zip_reader.hpp"

namespace zip {
namespace {

using namespace records;

// What both readers of a member say of one they refuse, and how.
class refusing_member : public member_source {
 public:
  const std::string& why() const override { return why_; }

 protected:
  static constexpr const char* past_the_end = "damaged: its data runs past the archive's end";
  static constexpr const char* longer = "damaged: it gives more than the size its archive declares";
  static constexpr const char* shorter =
      "damaged: it is shorter than the size its archive declares";
  static constexpr const char* other_crc = "damaged: its CRC-32 is not the one its archive gives";

  io_result fail(std::string why) {
    why_ = std::move(why);
    errno = EIO;
    return {io_status::failed, 0};
  }
  std::string why_;
};

// A member streamed: stored, or inflated by zlib, checked against the
// size and the CRC-32 the directory gives.
class zlib_member final : public refusing_member {
 public:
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
  zlib_member(const zlib_member&) = delete;
  zlib_member& operator=(const zlib_member&) = delete;

  bool start(std::string& why) {
    if (e_.method == method_deflated) {
      // Raw deflate: the member has no zlib header.
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) {
        why = "out of memory";
        return false;
      }
      inflating_ = true;
    } else if (e_.method != method_stored) {
      why = "compressed by a method this build does not read (" + std::to_string(e_.method) +
            "); not read";
      return false;
    } else if (e_.compressed != e_.m.size) {
      why = "damaged: a stored member whose two sizes differ";
      return false;
    }
    return true;
  }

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
      return fail(limit_ == e_.m.size
                      ? longer
                      : "it gives more than its archive may expand to; refused as a ZIP bomb");
    crc_ = crc32(crc_, buffer.data(), static_cast<uInt>(n));
    // Checked with its last bytes, before they are given: no byte of the
    // member's end goes out unchecked.
    if (given_ == e_.m.size && crc_ != e_.crc)
      return fail(other_crc);
    if (n == 0) {
      done_ = true;
      if (given_ != e_.m.size)
        return fail(shorter);
    }
    return {io_status::ok, n};
  }

 private:
  // The next compressed bytes, at most a block; false when they cannot be
  // read.
  bool fill() {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_in_, in_.size()));
    if (!bytes_->read_at(next_, std::span(in_.data(), n))) {
      why_ = past_the_end;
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
      why_ = past_the_end;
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
    while (z_.avail_out == room && !ended_) {
      if (z_.avail_in == 0) {
        if (left_in_ == 0) {
          why_ = "damaged: its compressed data ends too soon";
          return 0;
        }
        if (!fill())
          return 0;
      }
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
  std::array<std::uint8_t, std::size_t{64} * 1024> in_{};
};

#ifdef FURIOFF_HAVE_LIBDEFLATE
// A deflated member inflated in one call by libdeflate, which took a third
// of zlib's time on the library's texts, then given from memory.  Its
// checks are the streaming reader's: the declared size is the room, so a
// member that gives more is refused without writing past it; one that
// gives less, or whose CRC-32 differs, is refused before a byte of it goes
// out.
class whole_member final : public refusing_member {
 public:
  // Members no bigger than this are read whole; a bigger one streams, in
  // constant memory.
  static constexpr std::uint64_t most = std::uint64_t{64} << 20;

  static bool fits(const entry& e, std::uint64_t limit) {
    return e.method == method_deflated && e.m.size && *e.m.size <= limit && *e.m.size <= most &&
           e.compressed <= most;
  }

  whole_member(std::unique_ptr<random_access> bytes, entry e, std::uint64_t data_offset)
      : bytes_(std::move(bytes)), e_(std::move(e)), data_offset_(data_offset) {}

  io_result read_some(std::span<std::uint8_t> buffer) override {
    if (!why_.empty())
      return fail(why_);
    if (!inflated_) {
      inflated_ = true;
      const auto size = static_cast<std::size_t>(*e_.m.size);
      // A first read with room for all of it (most texts, in a converter's
      // block) is inflated straight into that room: no copy, and no memory
      // of its own.  What fails leaves nothing given.
      if (buffer.size() >= size)
        return inflate_into(buffer.first(size)) ? io_result{io_status::ok, size}
                                                : io_result{io_status::failed, 0};
      text_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      if (!inflate_into({text_.get(), size}))
        return {io_status::failed, 0};
      size_ = size;
    }
    const std::size_t n = std::min(buffer.size(), size_ - given_);
    if (n == 0)
      return {io_status::ok, 0};
    std::memcpy(buffer.data(), text_.get() + given_, n);
    given_ += n;
    return {io_status::ok, n};
  }

 private:
  // Inflates the member into ROOM, its declared size.
  bool inflate_into(std::span<std::uint8_t> room) {
    const auto compressed = static_cast<std::size_t>(e_.compressed);
    const auto in = std::make_unique_for_overwrite<std::uint8_t[]>(compressed);
    if (!bytes_->read_at(data_offset_, {in.get(), compressed})) {
      fail(past_the_end);
      return false;
    }
    // Room for the size declared: one that gives more is refused (libdeflate
    // says there is too little room), and nothing is written past it.
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) {
      fail("out of memory");
      return false;
    }
    std::size_t got = 0;
    const libdeflate_result r = libdeflate_deflate_decompress(d.get(), in.get(), compressed,
                                                              room.data(), room.size(), &got);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
      fail(longer);
      return false;
    }
    if (r != LIBDEFLATE_SUCCESS) {
      fail("damaged: its compressed data is not valid");
      return false;
    }
    if (got < room.size()) {
      fail(shorter);
      return false;
    }
    if (libdeflate_crc32(0, room.data(), room.size()) != e_.crc) {
      fail(other_crc);
      return false;
    }
    return true;
  }

  std::unique_ptr<random_access> bytes_;
  entry e_;
  std::uint64_t data_offset_;
  bool inflated_ = false;
  std::unique_ptr<std::uint8_t[]> text_;  // where a read had no room for it all
  std::size_t size_ = 0;
  std::size_t given_ = 0;
};
#endif

}  // namespace

std::unique_ptr<member_source> open_member_from(std::unique_ptr<random_access> bytes,
                                                std::uint64_t locator, std::string_view name,
                                                std::uint64_t limit, std::string& why) {
  // The entry as it was listed: its fixed part and its name, both still
  // there, or the archive is not what it was; then its extra field.
  std::vector<std::uint8_t> raw(entry_size + name.size());
  if (!bytes->read_at(locator, raw) || u32(raw.data()) != entry_signature ||
      u16(&raw[28]) != name.size() ||
      std::memcmp(&raw[entry_size], name.data(), name.size()) != 0) {
    why = "the archive changed while the run went on; not read";
    return nullptr;
  }
  raw.resize(entry_size + name.size() + u16(&raw[30]));
  const bool extra_read = bytes->read_at(locator + entry_size + name.size(),
                                         std::span(raw).subspan(entry_size + name.size()));
  const entry e =
      entry_at(raw.data(), locator, extra_read ? raw.size() - entry_size - name.size() : 0);
  if (e.m.zip64_unread) {
    why = "damaged: its sizes are marked as ZIP64's, but it has no ZIP64 field; not read";
    return nullptr;
  }
  std::array<std::uint8_t, local_size> local{};
  if (!bytes->read_at(e.local_offset, local) || u32(local.data()) != local_signature) {
    why = "damaged: its entry points at no member";
    return nullptr;
  }
  const std::uint64_t data = e.local_offset + local_size + u16(&local[26]) + u16(&local[28]);
  if (e.m.encrypted) {
    why = "encrypted; not read";
    return nullptr;
  }
#ifdef FURIOFF_HAVE_LIBDEFLATE
  if (whole_member::fits(e, limit))
    return std::make_unique<whole_member>(std::move(bytes), e, data);
#endif
  auto source = std::make_unique<zlib_member>(std::move(bytes), e, data, limit);
  if (!source->start(why))
    return nullptr;
  return source;
}

const char* own_members_reader_name() {
#ifdef FURIOFF_HAVE_LIBDEFLATE
  // (Not "libdeflate 1.x": Debian's lintian takes "deflate" and a number
  // for zlib built in.)
  return "zlib " ZLIB_VERSION ", libdeflate (" LIBDEFLATE_VERSION_STRING ")";
#else
  return "zlib " ZLIB_VERSION;
#endif
}

}  // namespace zip
