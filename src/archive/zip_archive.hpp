// ZIP archives as furioff-plain reads them: the list of an archive's
// members, and one member's bytes as a stream.  What a member may be
// (which are texts, where they go, how far one may expand) is the batch
// layer's to decide; this layer reads and says what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_stream.hpp"

namespace zip {

struct member {
  std::string name;  // as the archive stores it: UTF-8, or a code page's bytes
  enum class kind { file, folder, link, other } type = kind::file;
  bool encrypted = false;
  std::optional<std::uint64_t> size;  // as the archive declares it
  std::uint64_t locator = 0;          // where the reader finds it again (its own business)
  std::string found_as = {};          // the name the reader checks it by there (its own too)
  bool utf8 = false;                  // the archive marks its name as UTF-8 (flag bit 11)
  // Its sizes are marked as ZIP64's but its entry has no ZIP64 field to
  // give them: it cannot be read.
  bool zip64_unread = false;
};

struct listing {
  std::vector<member> members;  // in the archive's own order
  std::uint64_t archive_size = 0;
};

// What reads the archives in this build, for --version: null when it reads
// none.
const char* reader_name();

// The members of the archive at PATH, or nullopt with the reason in WHY.
std::optional<listing> list(const std::filesystem::path& path, std::string& why);

// One member's bytes.  A read fails (io_status::failed) when the archive
// turns out damaged there, or when the member would give more than the
// limit it was opened with; why() then says which.
class member_source : public byte_source {
 public:
  virtual const std::string& why() const = 0;
};

// Member INDEX of the archive at PATH, listed with LOCATOR, which must
// still be named NAME, read up to LIMIT bytes; null with the reason in WHY.
// Each member of an archive is found without reading the ones before it
// again, so that an archive of many texts costs what its texts cost.
std::unique_ptr<member_source> open_member(const std::filesystem::path& path, std::size_t index,
                                           std::uint64_t locator, std::string_view name,
                                           std::uint64_t limit, std::string& why);

}  // namespace zip
