// The records of a ZIP archive's central directory, as both readers read
// them: the zlib reader for everything, the libarchive reader for what
// libarchive does not give (the flag that marks a name as UTF-8, and a
// name with a NUL in it whole), so that the two see the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/zlib_zip_reader.hpp"
#include "platform/platform.hpp"

namespace zip::records {

// The records of the format (APPNOTE.TXT, section 4.3), by signature.
inline constexpr std::uint32_t entry_signature = 0x02014b50;
inline constexpr std::uint32_t local_signature = 0x04034b50;
inline constexpr std::size_t entry_size = 46;
inline constexpr std::size_t local_size = 30;
inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflated = 8;

inline std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t u32(const std::uint8_t* p) {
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

// The directory entry E (its fixed part, then its name and extra field, of
// which EXTRA_SIZE bytes are at hand), found at LOCATOR.  A size or
// offset of 0xFFFFFFFF is read from the entry's ZIP64 field; where that is
// not there, the member's zip64_unread is set.
entry entry_at(const std::uint8_t* e, std::uint64_t locator, std::size_t extra_size);

// Why ENTRIES cannot be read as they are, or empty: two share one member's
// bytes (a local header), which is how ZIP bombs of many overlapping
// members are made, and which no archiver writes.
std::string shared_data(const std::vector<entry>& entries);

// The central directory's entries; false with WHY when the archive is not
// one this reader can read.
bool read_directory(random_access& bytes, std::vector<entry>& entries, std::string& why);

// A file's bytes, read at any offset, each read one call.
class file_bytes final : public random_access {
 public:
  explicit file_bytes(std::unique_ptr<platform::file_at_offsets> file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_->size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) override {
    return file_->read_at(offset, into);
  }

 private:
  std::unique_ptr<platform::file_at_offsets> file_;
};

// PATH opened for reading at any offset; null with the reason in WHY.
std::unique_ptr<file_bytes> open_file(const std::filesystem::path& path, std::string& why);

}  // namespace zip::records
