// The zlib reader: the archive's central directory read here
// (zip_records.cpp), each member by zip_members.cpp.
#include "archive/zip_records.hpp"
#include "archive/zlib_zip_reader.hpp"

namespace zip {

using records::file_bytes;
using records::open_file;

const char* reader_name() {
  return own_members_reader_name();
}

// The file is held only for this call: a member is reached later by opening PATH again, with the
// locator the listing gave.
std::optional<listing> list(const std::filesystem::path& path, std::string& why) {
  const std::unique_ptr<file_bytes> f = open_file(path, why);
  if (!f)
    return std::nullopt;
  return list_from(*f, why);
}

// The index is not needed, as the locator leads straight to the directory entry and NAME confirms
// it. Ownership of the open file passes on to open_member_from().
std::unique_ptr<member_source> open_member(const std::filesystem::path& path, std::size_t /*index*/,
                                           std::uint64_t locator, std::string_view name,
                                           std::uint64_t limit, std::string& why) {
  std::unique_ptr<file_bytes> f = open_file(path, why);
  if (!f)
    return nullptr;
  return open_member_from(std::move(f), locator, name, limit, why);
}

}  // namespace zip
