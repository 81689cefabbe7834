// Fuzz target for the zlib ZIP reader: any bytes as an archive.  Listing it
// and reading each member must end, never give more than a member declares
// (or the limit), say why whenever it fails, and a member read to its end
// without a failure must be exactly its declared size.
//
// Input: one byte for the size of each read (1 to 256 bytes, so that
// members end within a read and across reads), then the archive.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/zlib_zip_reader.hpp"
#include "memory_bytes.hpp"

namespace {

void require(bool ok) {
  if (!ok)
    __builtin_trap();
}

// A declared 4 GiB must not be read whole; what it gives is bounded here.
constexpr std::uint64_t limit = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  const std::size_t read_size = 1 + data[0];
  const std::vector<std::uint8_t> archive(data + 1, data + size);
  memory_bytes bytes(archive);
  std::string why;
  const std::optional<zip::listing> listing = zip::list_from(bytes, why);
  if (!listing) {
    require(!why.empty());
    return 0;
  }
  require(listing->archive_size == archive.size());
  std::vector<std::uint8_t> buffer(read_size);
  for (const zip::member& m : listing->members) {
    std::unique_ptr<zip::member_source> member = zip::open_member_from(
        std::make_unique<memory_bytes>(archive), m.locator, m.name, limit, why);
    if (!member) {
      require(!why.empty());
      continue;
    }
    std::uint64_t given = 0;
    for (;;) {
      const io_result r = member->read_some(buffer);
      if (r.status == io_status::failed) {
        require(!member->why().empty());
        break;
      }
      require(r.status == io_status::ok && r.count <= buffer.size());
      if (r.count == 0) {
        require(m.size && given == *m.size);
        break;
      }
      given += r.count;
      require(given <= limit && m.size && given <= *m.size);
    }
  }
  return 0;
}
