// The smallest ZIP reader this program can do with: zlib for the inflating
// (libdeflate for a member inflated whole, where the build has it), and the
// archive's central directory read here.  It is the reader of the Windows
// build, where libarchive cannot be had; elsewhere the libarchive reader
// leaves it the members it reads (open_member_from()), and the tests and
// the fuzzer run it alone beside libarchive.  It reads what these texts are
// published in (stored and deflated members, names in UTF-8 or a code
// page) and refuses the rest with the reason: spanned archives, ZIP64 and
// other compression methods.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/zip_archive.hpp"

namespace zip {

// An archive's bytes, read at any offset.
class random_access {
 public:
  virtual ~random_access() = default;
  virtual std::uint64_t size() const = 0;
  // Fills INTO from OFFSET; false when it cannot (past the end included).
  virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

std::optional<listing> list_from(random_access& bytes, std::string& why);
// The member whose directory entry is at LOCATOR (as listed), which must
// still be named NAME: only that entry is read again.
std::unique_ptr<member_source> open_member_from(std::unique_ptr<random_access> bytes,
                                                std::uint64_t locator, std::string_view name,
                                                std::uint64_t limit, std::string& why);

// What reads the members open_member_from() gives: zlib, and libdeflate
// where the build has it.
const char* own_members_reader_name();

}  // namespace zip
