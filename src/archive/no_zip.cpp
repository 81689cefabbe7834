// A build that reads no ZIP archives: each is refused with the reason,
// never read as a text.
#include "archive/zip_archive.hpp"

namespace zip {

namespace {
constexpr char no_reader[] =
    "this build of furioff-plain reads no ZIP archives (it was built without libarchive); "
    "unzip it first";
}

const char* reader_name() {
  return nullptr;
}

std::optional<listing> list(const std::filesystem::path& /*path*/, std::string& why) {
  why = no_reader;
  return std::nullopt;
}

std::unique_ptr<member_source> open_member(const std::filesystem::path& /*path*/,
                                           std::size_t /*index*/, std::uint64_t /*locator*/,
                                           std::string_view /*name*/, std::uint64_t /*limit*/,
                                           std::string& why) {
  why = no_reader;
  return nullptr;
}

}  // namespace zip
