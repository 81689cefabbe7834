#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "archive/zip_records.hpp"
#include "archive/zlib_zip_reader.hpp"

namespace zip {
namespace {

using namespace records;

// and the CRC-32 the directory gives.
class zlib_member final : public member_source {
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
                      ? "damaged: it gives more than the size its archive declares"
                      : "it gives more than its archive may expand to; refused as a ZIP bomb");
    crc_ = crc32(crc_, buffer.data(), static_cast<uInt>(n));
    // Checked with its last bytes, before they are given: no byte of the
    // member's end goes out unchecked.
    if (given_ == e_.m.size && crc_ != e_.crc)
      return fail("damaged: its CRC-32 is not the one its archive gives");
    if (n == 0) {
      done_ = true;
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
  std::string why_;
  std::array<std::uint8_t, std::size_t{64} * 1024> in_{};
};

// An archive file, read through the C++ library's streams, which open a
// path in its own form (UTF-16 on Windows).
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
  auto source = std::make_unique<zlib_member>(std::move(bytes), e, data, limit);
  if (!source->start(why))
    return nullptr;
  return source;
}

const char* reader_name() {
  return "zlib " ZLIB_VERSION;
}

std::optional<listing> list(const std::filesystem::path& path, std::string& why) {
  const std::unique_ptr<file_bytes> f = open_file(path, why);
  if (!f)
    return std::nullopt;
  return list_from(*f, why);
}

std::unique_ptr<member_source> open_member(const std::filesystem::path& path, std::size_t /*index*/,
                                           std::uint64_t locator, std::string_view name,
                                           std::uint64_t limit, std::string& why) {
  std::unique_ptr<file_bytes> f = open_file(path, why);
  if (!f)
    return nullptr;
  return open_member_from(std::move(f), locator, name, limit, why);
}

}  // namespace zip
